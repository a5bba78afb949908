#pragma once
// A small, self-contained PDF 1.4 writer: pages drawn with the four standard
// Helvetica fonts, lines, filled rectangles, PNG and JPEG pictures and
// AcroForm text fields with JavaScript actions, written in one piece.
//
// Coordinates are points with the origin at the top-left corner of the page
// and Y growing downwards; the writer turns every Y into PageHeight - Y.
// For text, Y is the baseline; for rectangles, pictures and fields (X, Y) is
// the top-left corner.
#include "GaebModel.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// The ordinal plus one is the font resource number (/F1 .. /F4) on every page.
enum TPdfFont { pfRegular, pfBold, pfItalic, pfBoldItalic };

class TPdfPage
{
public:
    // The page's content-stream text: one complete operator group per line,
    // each ended by a line feed; 7-bit ASCII only.
    QByteArray Content;
    // Image numbers drawn on this page, each once, in order of first use.
    std::vector<int> Images;

private:
    friend class TPdfDocument;
    QSet<int> FImageSet;
};

// One picture as it is written as an image XObject.
class TPdfImage
{
public:
    int Width = 0;
    int Height = 0;
    QString ColorSpace; // e.g. "/DeviceRGB"
    QString Filter;     // e.g. "/FlateDecode"
    QString Extra;      // further dictionary entries, or empty
    QByteArray Data;    // the stream bytes exactly as written
    QString Key;        // recognises repeated pictures
};

// One AcroForm text field; callers set its fields on the object that
// TPdfDocument::AddTextField returns.
class TPdfField
{
public:
    QString Name;
    QString Value; // empty = none
    int Page = 0;
    float X = 0, Y = 0, W = 0, H = 0;
    bool ReadOnly = false;
    int Align = 0; // 0 left, 1 centred, 2 right
    float FontSize = 9;
    bool Background = false; // light blue
    QString Calc, Format, Keystroke; // JavaScript; empty = no such action
};

class TPdfDocument
{
public:
    TPdfDocument();
    ~TPdfDocument();
    TPdfDocument(const TPdfDocument &) = delete;
    TPdfDocument &operator=(const TPdfDocument &) = delete;

    float PageWidth = 595.28f; // A4
    float PageHeight = 841.89f;
    QString Title, Subject, Creator;

    // Appends a page, makes it current and returns its index.
    int AddPage();
    // Makes an existing page current; throws std::out_of_range otherwise.
    void SelectPage(int Index);
    int PageCount() const { return int(FPages.size()); }

    // Drawing on the current page (the first drawing creates page 0).
    // Gray: 0 black .. 1 white. An empty S draws nothing and creates no page.
    void TextOut(float X, float Y, const QString &S, TPdfFont Font, float Size, float Gray, bool Underline = false);
    void TextRight(float XRight, float Y, const QString &S, TPdfFont Font, float Size, float Gray);
    void TextCenter(float XCenter, float Y, const QString &S, TPdfFont Font, float Size, float Gray);
    void Line(float X1, float Y1, float X2, float Y2, float Width, float Gray);
    void FillRect(float X, float Y, float W, float H, float Gray);
    // Index is a number returned by AddImage (not checked).
    void DrawImage(int Index, float X, float Y, float W, float H);
    // A text field on the current page, owned by the document: font size 9,
    // left aligned, editable, no background, no value and no scripts.
    TPdfField *AddTextField(const QString &Name, float X, float Y, float W, float H);

    // Advance width of S in points with the built-in Helvetica metrics;
    // characters outside Windows-1252 measure as "?", control characters as 0.
    static float TextWidth(const QString &S, TPdfFont Font, float Size);
    // S when it fits into MaxW, else a prefix without trailing blanks and "…".
    static QString FitText(const QString &S, TPdfFont Font, float Size, float MaxW);

    // Appends one line (S and a line feed) to the current page's content.
    void Emit(const QByteArray &S);
    void Emit(const QString &S);

    // The image number of the picture (added when new) and its size in
    // pixels; -1 with PxW = PxH = 0 when the picture cannot be used.
    // Never throws for bad picture data.
    int AddImage(TImageKind Kind, const QByteArray &Data, int &PxW, int &PxH);

    // Writes the whole file with ReplaceFile; throws EFileError when it cannot
    // be written, leaving an older file of that name as it was.
    // Adds an empty page first when the document has none.
    void SaveToFile(const QString &FileName);

    // Read access for the report and for tests.
    const std::vector<std::unique_ptr<TPdfPage>> &Pages() const { return FPages; }
    const std::vector<std::unique_ptr<TPdfImage>> &Images() const { return FImages; }
    const std::vector<std::unique_ptr<TPdfField>> &Fields() const { return FFields; }
    TPdfPage *CurrentPage() const { return FCur; }

    // The whole file as SaveToFile writes it.
    QByteArray SaveToBytes();

private:
    void EnsurePage();

    std::vector<std::unique_ptr<TPdfPage>> FPages;
    std::vector<std::unique_ptr<TPdfImage>> FImages;
    std::vector<std::unique_ptr<TPdfField>> FFields;
    TPdfPage *FCur = nullptr;
    int FCurIndex = -1;
    QHash<QString, int> FImageByKey;
};

// A number in PDF syntax: at most three decimals, rounded half away from
// zero on the exact binary value, no trailing zeros, a point, no grouping.
QString PdfNum(float V);
// The body of a PDF literal string for S: Windows-1252 bytes, with the
// parentheses and the backslash escaped and bytes outside 32..126 as three-digit octal escapes.
QString PdfStr(const QString &S);

// Picture loaders behind AddImage; false when the data cannot be used.
bool LoadPng(const QByteArray &Data, TPdfImage &Img);
bool LoadJpeg(const QByteArray &Data, TPdfImage &Img);

// Bob Jenkins' lookup3 hashlittle.
uint32_t HashLittle(const void *Key, size_t Length, uint32_t InitVal);
// "<byte count>:<hash of the bytes as eight upper-case hex digits>".
QString PdfImageKey(const QByteArray &Data);
