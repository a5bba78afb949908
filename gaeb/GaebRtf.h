#pragma once
// Long texts of GAEB 2000 values to rich text: RTF (a small subset with
// pictures) or plain text with XML-style character references.
#include "GaebModel.h"

#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

// One paragraph per line (CR LF, CR or LF), trailing blanks cut.
TRichText PlainToParas(const QString &S);
// Named (amp, lt, gt, quot, apos, nbsp), decimal and hex references; one
// beyond U+FFFF gives its surrogate pair.
QString DecodeEntities(const QString &S);
// Where the RTF of a GAEB 2000 text value starts: after blanks and control
// characters, at "{\rtf"; -1 when the value is plain text.
qsizetype RtfStart(QStringView S);
// A GAEB 2000 text value: RTF when it starts with "{\rtf", plain text otherwise.
TRichText TextToParas(const QString &S);
TRichText RtfToParas(const QString &S);

enum TDest { dNormal, dSkip, dPict, dPnText };

struct TRtfState
{
    TRunStyle Style;
    TDest Dest = dNormal;
    bool Hidden = false;
    int UcSkip = 1;
};

// One pass over the text; groups use an explicit stack, never recursion.
class TRtfParser
{
public:
    TRtfParser();
    virtual ~TRtfParser();
    TRtfParser(const TRtfParser &) = delete;
    TRtfParser &operator=(const TRtfParser &) = delete;

    TRichText Parse(const QString &ARtf);
    // The text is only read, and only during the call.
    TRichText Parse(QStringView ARtf);

private:
    void ParseControl();
    void HandleWord(QStringView Word, bool HasParam, int Param);
    void HandleChar(QChar C);
    // Text goes to FB through FText, so that a run is appended in pieces
    // rather than character by character.
    void AddText(QStringView S, TRunStyle Style);
    void AddText(QChar C, TRunStyle Style);
    void FlushText();
    void SetAnsiCodepage(int CodePage);
    void FinishPict();
    void SkipBinary(int Param);

    QStringView FS;
    qsizetype FP = 0;           // 0-based position of the current character
    qsizetype FLen = 0;
    TRtfState FSt;
    std::vector<TRtfState> FStack;
    int FDepth = 0;
    std::unique_ptr<TRichBuilder> FB;
    std::u16string FText;       // text not yet handed to FB, all in FTextStyle
    TRunStyle FTextStyle;
    std::array<QChar, 256> FAnsiMap;
    int FPendingSkip = 0;
    int FPictDepth = 0;
    TImageKind FPictKind = ikNone;
    QByteArray FPictBytes;      // picture data, decoded as the hex digits arrive
    qsizetype FPictDigits = 0;
    int FPicWGoal = 0;
    int FPicHGoal = 0;
    int FScaleX = 100;
    int FScaleY = 100;
};
