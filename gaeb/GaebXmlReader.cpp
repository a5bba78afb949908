/*
 * Parses GAEB DA XML bytes into a pugixml tree and builds a TGaebDoc from it. ParseXmlBytes first
 * recodes files whose declared encoding pugixml would misread, then rejects malformed or overly
 * deep input before anything walks the tree. Load reads the project, award, owner address and
 * additional texts, and records the breakdown's level lengths and numeric flags in FLens, FNumeric
 * and FItemLen. ReadBody then uses those values while it walks BoQBody recursively, turning
 * categories into sections and Itemlist children into positions or remarks. Long and short texts
 * become rich text through WalkXhtml, and raw XML and RNo attributes are kept so that a later
 * write can repeat them.
 */
#include "GaebXmlReader.h"

#include "GaebCodepage.h"
#include "GaebError.h"
#include "GaebFile.h"
#include "GaebText.h"

#include <QStringDecoder>
#include <cstring>
#include <string>

using namespace Qt::StringLiterals;

namespace {

QString FromUtf8(const char *s)
{
    // The length comes from strlen, so the conversion stops at the terminating zero of pugixml's C
    // strings.
    return QString::fromUtf8(s, qsizetype(std::strlen(s)));
}

bool IsTextNode(pugi::xml_node n)
{
    // CDATA sections count as text, just like ordinary character data.
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// Text of a text node, or the text embedded in an element whose only child
// was one text node (parsed with parse_embed_pcdata, which saves a node per
// leaf element); empty for anything else.
const char *OwnText(pugi::xml_node n)
{
    return (IsTextNode(n) || n.type() == pugi::node_element) ? n.value() : "";
}

// Next node of a pre-order walk over the subtree of top (top itself excluded
// when it is reached again); depth follows the moves. Iterative, so any
// nesting is walked without recursion.
pugi::xml_node NextInSubtree(pugi::xml_node cur, pugi::xml_node top, int &depth, bool descend = true)
{
    // Descends first, so an element's children come before its next sibling. With descend false,
    // the children of cur are skipped.
    if (descend && cur.first_child()) {
        ++depth;
        return cur.first_child();
    }
    // Climbs until an ancestor has a next sibling, lowering depth at each step. Reaching top ends
    // the walk with a null node, so nodes after top are never visited.
    while (cur && cur != top) {
        if (pugi::xml_node next = cur.next_sibling())
            return next;
        cur = cur.parent();
        --depth;
    }
    return pugi::xml_node();
}

struct TStringWriter : pugi::xml_writer
{
    std::string Out;
    // pugixml may call this several times per print, so each chunk is appended in turn.
    void write(const void *data, size_t size) override { Out.append(static_cast<const char *>(data), size); }
};

// "line L, column C" of a byte offset, counted in the bytes the parser saw.
void LineAndColumn(const QByteArray &data, qsizetype offset, qsizetype &line, qsizetype &column)
{
    offset = qBound<qsizetype>(0, offset, data.size());
    line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < offset; ++i) {
        if (data[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    column = offset - lineStart + 1;
}

bool IsXmlSpace(char16_t u)
{
    // Only XML's four white-space characters count; other Unicode spaces stay as text.
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r';
}

// Every run of blanks, tabs and line breaks becomes one blank; nothing is trimmed.
QString CollapseSpaces(const QString &s)
{
    const qsizetype n = s.size();
    const QChar *in = s.constData();
    // Find the first line break or tab, or blank followed by white space;
    // anything above a blank is passed over with one test.
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t u = in[i].unicode();
        if (u > u' ' || !IsXmlSpace(u))
            continue;
        // Stops at a tab, CR or LF, or at a blank with white space after it. A lone blank needs no
        // change, so "a b" is returned as it is, while "a \n b" goes on to the rewrite below.
        if (u != u' ' || (i + 1 < n && IsXmlSpace(in[i + 1].unicode())))
            break;
    }
    if (i == n)
        return s; // nothing to collapse: share the text
    // The output is never longer than the input, so n characters suffice and the tail is cut off
    // afterwards.
    QString r(n, Qt::Uninitialized);
    QChar *out = r.data();
    qsizetype len = 0;
    bool inRun = false;
    // A run such as "\n\t " writes one blank at its first character; the rest of the run is
    // skipped while inRun holds.
    for (qsizetype k = 0; k < n; ++k) {
        if (IsXmlSpace(in[k].unicode())) {
            if (!inRun)
                out[len++] = u' ';
            inRun = true;
        } else {
            out[len++] = in[k];
            inRun = false;
        }
    }
    r.truncate(len);
    return r;
}

QString LocalNameLower(pugi::xml_node node)
{
    const char *n = node.name();
    // The namespace prefix is dropped, so "x:B" and "B" give the same tag.
    if (const char *colon = std::strrchr(n, ':'))
        n = colon + 1;
    return AsciiLower(FromUtf8(n));
}

TRunStyle StyleFromElement(pugi::xml_node node, const QString &tag, TRunStyle style)
{
    // Tags only add to the style inherited from the parent, so text inside a bold parent stays
    // bold.
    if (tag == u"b" || tag == u"strong")
        style.Include(rsBold);
    else if (tag == u"i" || tag == u"em")
        style.Include(rsItalic);
    else if (tag == u"u")
        style.Include(rsUnderline);
    const QString attr = AttrText(node, "style");
    if (attr.isEmpty())
        return style;
    // Lower-cased and stripped of blanks so that "Font-Weight: Bold" matches "font-weight:bold".
    // The tests are substring matches anywhere in the attribute.
    QString css = AsciiLower(attr);
    css.remove(u' ');
    if (!css.isEmpty()) {
        if (css.contains(u"font-weight:bold"))
            style.Include(rsBold);
        if (css.contains(u"font-style:italic"))
            style.Include(rsItalic);
        if (css.contains(u"text-decoration:underline"))
            style.Include(rsUnderline);
    }
    return style;
}

// Recurses once per element level; level counts the levels below the node
// RichFromNode started at, and elements deeper than MaxXmlDepth are ignored.
void AddXhtmlText(const char *value, TRunStyle style, TRichBuilder &b)
{
    // white space with a line break between block elements is layout, not text
    bool blankOnly = true, lineBreak = false;
    // Bytes of multi-byte UTF-8 characters are all above 0x20, so they count as real text.
    for (const char *c = value; *c; ++c) {
        if (static_cast<unsigned char>(*c) > 0x20) {
            blankOnly = false;
            break; // real text: kept whatever follows
        }
        if (*c == '\n')
            lineBreak = true;
    }
    // Examples: "\n   " is dropped, a lone " " between inline elements is kept as one blank, and
    // "x\n" is kept and collapsed to "x ".
    if (!blankOnly || !lineBreak)
        b.AddText(CollapseSpaces(FromUtf8(value)), style);
}

void WalkXhtml(pugi::xml_node node, TRunStyle style, TRichBuilder &b, int level)
{
    if (!node)
        return;
    // text embedded in an element that holds nothing else
    if (node.type() == pugi::node_element && *node.value())
        AddXhtmlText(node.value(), style, b);
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            // The element is skipped together with its whole subtree; its siblings are still read.
            if (level + 1 > MaxXmlDepth)
                continue;
            const QString tag = LocalNameLower(c);
            const TRunStyle s = StyleFromElement(c, tag, style);
            // Each block is framed by SoftBreak before and EndPara after, so its text does not run
            // into the text around it.
            if (tag == u"p" || tag == u"div" || tag == u"tr") {
                b.SoftBreak();
                WalkXhtml(c, s, b, level + 1);
                b.EndPara();
            } else if (tag == u"br") {
                b.EndPara();
            } else if (tag == u"td" || tag == u"th") {
                WalkXhtml(c, s, b, level + 1);
                b.AddText(u"\t"_s, s);
            } else if (tag == u"image" || tag == u"img") {
                // pictures of DA XML long texts are not imported
            } else {
                WalkXhtml(c, s, b, level + 1);
            }
        } else if (IsTextNode(c)) {
            // A text child takes the style of node itself, which was fixed by node's own caller.
            AddXhtmlText(c.value(), style, b);
        }
    }
}

// A whole decimal segment length; lengths outside 0..14 count as 0, so a
// crafted file cannot make order numbers pad to absurd widths.
int SegmentLength(const QString &text)
{
    // " 3 " gives 3, while "15", "-1" and "x" give 0.
    bool ok = false;
    const int n = Trim(text).toInt(&ok, 10);
    return (ok && n >= 0 && n <= 14) ? n : 0;
}

// The encoding named by the XML declaration at the very start; empty without one.
QByteArray DeclaredEncoding(const QByteArray &data)
{
    // The declaration is found only at byte 0. With a BOM or leading white space the result is
    // empty and the parser detects the encoding itself.
    if (!data.startsWith("<?xml"))
        return QByteArray();
    const qsizetype end = data.indexOf("?>");
    if (end < 0)
        return QByteArray();
    const QByteArray decl = data.left(end);
    qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    // Skips the eight letters of "encoding", then blanks and '='. For example, encoding =
    // 'Windows-1252' yields "windows-1252".
    at += 8;
    while (at < decl.size() && (decl[at] == ' ' || decl[at] == '=' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n'))
        ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\''))
        return QByteArray();
    const qsizetype close = decl.indexOf(decl[at], at + 1);
    return close < 0 ? QByteArray() : decl.mid(at + 1, close - at - 1).toLower();
}

// pugixml reads UTF-8, UTF-16, UTF-32 and Latin-1 itself and takes any other
// declared encoding for UTF-8. Such files (windows-1252 above all) are
// decoded here first, so their umlauts survive; unknown names stay with the
// parser.
bool RecodeToUtf8(const QByteArray &data, QByteArray &utf8)
{
    const QByteArray enc = DeclaredEncoding(data);
    // These names are already handled by pugixml's own decoding.
    if (enc.isEmpty() || enc.startsWith("utf") || enc.startsWith("ucs") || enc == "iso-8859-1" || enc == "latin1" ||
        enc == "iso_8859-1" || enc == "us-ascii" || enc == "ascii")
        return false;
    // windows-1252 goes through the program's own decoder.
    if (enc == "windows-1252" || enc == "cp1252" || enc == "x-cp1252") {
        utf8 = DecodeCp1252(data).toUtf8();
        return true;
    }
    // Any other name goes to Qt. Stateless decodes the whole buffer in one call.
    QStringDecoder decoder(enc.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return false;
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return false;
    utf8 = text.toUtf8();
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// DOM helpers

std::shared_ptr<pugi::xml_document> ParseXmlBytes(const QByteArray &data, const QString &fileName)
{
    auto xml = std::make_shared<pugi::xml_document>();
    // parse_ws_pcdata keeps white-space-only text nodes, which AddXhtmlText needs to keep single
    // blanks between inline elements. Comments and processing instructions are kept in the tree.
    const unsigned options =
        pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi | pugi::parse_embed_pcdata;
    QByteArray recoded;
    const bool recode = RecodeToUtf8(data, recoded);
    const QByteArray &parsed = recode ? recoded : data;
    const pugi::xml_parse_result res =
        xml->load_buffer(parsed.constData(), size_t(parsed.size()), options, recode ? pugi::encoding_utf8 : pugi::encoding_auto);
    if (!res) {
        qsizetype line = 0, column = 0;
        // The offset refers to the buffer actually parsed, so for recoded files the line and
        // column count UTF-8 bytes.
        LineAndColumn(parsed, qsizetype(res.offset), line, column);
        throw EGaebError(u"Die XML-Datei „%1“ ist nicht wohlgeformt: %2 (Zeile %3, Spalte %4)."_s
                             .arg(fileName, FromUtf8(res.description()))
                             .arg(line)
                             .arg(column));
    }
    pugi::xml_node root = xml->document_element();
    if (!root)
        throw EGaebError(u"Die XML-Datei „%1“ enthält kein Wurzelelement."_s.arg(fileName));

    // Refuse absurd nesting before anything walks the tree.
    int depth = 1;
    for (pugi::xml_node n = xml->first_child(); n; n = NextInSubtree(n, *xml, depth)) {
        // Only elements are measured; text deeper down does not count against the limit.
        if (n.type() == pugi::node_element && depth > MaxXmlDepth)
            throw EGaebError(u"Die XML-Datei „%1“ ist zu tief verschachtelt (mehr als %2 Ebenen) und wird nicht gelesen."_s
                                 .arg(fileName)
                                 .arg(MaxXmlDepth));
    }
    return xml;
}

bool HasLocalName(pugi::xml_node node, const char *name)
{
    // Compares case-insensitively in ASCII after the last colon, so "g:BoQCtgy" matches "boqctgy".
    // Non-elements never match.
    if (node.type() != pugi::node_element)
        return false;
    const char *n = node.name();
    if (const char *colon = std::strrchr(n, ':'))
        n = colon + 1;
    for (;; ++n, ++name) {
        unsigned char a = static_cast<unsigned char>(*n), b = static_cast<unsigned char>(*name);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b + 32);
        if (a != b)
            return false;
        // Here a equals b, so both names ended together.
        if (a == 0)
            return true;
    }
}

pugi::xml_node FindChild(pugi::xml_node node, const char *name)
{
    // Only direct children are searched, and the first match wins.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (HasLocalName(c, name))
            return c;
    return pugi::xml_node();
}

pugi::xml_node FindPath(pugi::xml_node node, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        // A missing step stops the search and yields a null node.
        node = FindChild(node, name);
        if (!node)
            break;
    }
    return node;
}

QString NodeText(pugi::xml_node node)
{
    if (!node)
        return QString();
    // A leaf returns its own or embedded text without walking.
    if (!node.first_child())
        return FromUtf8(OwnText(node));
    // The node's own embedded value comes first, then every text in document order. Comments and
    // processing instructions add nothing.
    std::string s = OwnText(node);
    int depth = 0;
    for (pugi::xml_node n = node.first_child(); n; n = NextInSubtree(n, node, depth))
        s += OwnText(n);
    // The collected bytes are UTF-8, which fromStdString decodes.
    return QString::fromStdString(s);
}

QString ChildText(pugi::xml_node node, const char *name)
{
    return Trim(NodeText(FindChild(node, name)));
}

QString AttrText(pugi::xml_node node, const char *name)
{
    if (!node)
        return QString();
    const pugi::xml_attribute a = node.attribute(name);
    // A missing attribute and an empty one both give an empty string.
    return a ? Trim(FromUtf8(a.value())) : QString();
}

QString NodeXml(pugi::xml_node node)
{
    if (!node)
        return QString();
    TStringWriter w;
    // format_raw adds no indentation or line breaks; the kept XML is encoded as UTF-8.
    node.print(w, "", pugi::format_raw, pugi::encoding_utf8);
    return QString::fromStdString(w.Out);
}

QString NamespaceUri(pugi::xml_node element)
{
    // The namespace is looked up by the element's prefix: "g:Award" looks for xmlns:g, while an
    // unprefixed name looks for xmlns. The search runs up through ancestor elements and stops
    // below the document node.
    const char *n = element.name();
    const char *colon = std::strchr(n, ':');
    const std::string attr = colon ? "xmlns:" + std::string(n, size_t(colon - n)) : std::string("xmlns");
    for (pugi::xml_node e = element; e && e.type() == pugi::node_element; e = e.parent())
        if (const pugi::xml_attribute a = e.attribute(attr.c_str()))
            return FromUtf8(a.value());
    return QString();
}

QString XmlDateToDisplay(const QString &s)
{
    // A string of the form yyyy-mm-dd becomes dd.mm.yyyy, and anything after the tenth character,
    // such as a time, is dropped. Other strings pass through unchanged.
    if (s.size() >= 10 && s[4] == u'-' && s[7] == u'-')
        return s.mid(8, 2) + u'.' + s.mid(5, 2) + u'.' + s.left(4);
    return s;
}

QString PadDigits(const QString &s, int width)
{
    // With width 3, "7" becomes "007", while "A1", "" and "1234" stay as they are.
    if (s.isEmpty() || s.size() >= width)
        return s;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return s;
    return QString(width - s.size(), u'0') + s;
}

QString JoinOZ(const QString &a, const QString &b)
{
    // Empty parts add no dot, so ("", "01") gives "01".
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + u'.' + b;
}

TRichText RichFromNode(pugi::xml_node node)
{
    TRichBuilder b;
    WalkXhtml(node, TRunStyle(), b, 0);
    return b.Build();
}

// ---------------------------------------------------------------------------
// Loader

std::unique_ptr<TGaebDoc> LoadDaXmlFile(const QString &fileName)
{
    TXmlLoader loader;
    return loader.Load(fileName);
}

int TXmlLoader::LevelLen(int level) const
{
    // Levels outside the breakdown give 0, which leaves PadDigits' input unpadded.
    return (level >= 0 && size_t(level) < FLens.size()) ? FLens[size_t(level)] : 0;
}

std::unique_ptr<TGaebDoc> TXmlLoader::Load(const QString &fileName)
{
    std::shared_ptr<pugi::xml_document> xml = ParseXmlBytes(ReadAllBytes(fileName), fileName);
    const pugi::xml_node root = xml->document_element();

    auto doc = std::make_unique<TGaebDoc>();
    doc->FileFormat = gfXml;
    // The document shares ownership of the tree, so the XmlSource nodes stored on items point into
    // a tree that is still alive.
    doc->XmlDoc = xml;
    doc->XmlNamespace = NamespaceUri(root);
    doc->SourceFormat = u"GAEB DA XML"_s;

    if (const pugi::xml_node info = FindChild(root, "GAEBInfo")) {
        doc->ProgSystem = ChildText(info, "ProgSystem");
        const QString version = ChildText(info, "Version");
        if (!version.isEmpty())
            doc->SourceFormat += u' ' + version;
    }

    const pugi::xml_node prj = FindChild(root, "PrjInfo");
    doc->PrjName = ChildText(prj, "NamePrj");
    doc->PrjBez = ChildText(prj, "LblPrj");
    doc->Waehrung = ChildText(prj, "Cur");

    const pugi::xml_node award = FindChild(root, "Award");
    doc->DP = ChildText(award, "DP");
    const QString awardCur = Trim(NodeText(FindPath(award, {"AwardInfo", "Cur"})));
    // The award's currency, when present, replaces the project's.
    if (!awardCur.isEmpty())
        doc->Waehrung = awardCur;

    const pugi::xml_node own = FindChild(award, "OWN");
    // Without OWN, the kept raw XML is empty.
    doc->XmlOwnRaw = NodeXml(own);
    if (own) {
        doc->VergNr = ChildText(own, "AwardNo");
        if (const pugi::xml_node addr = FindChild(own, "Address")) {
            QStringList lines;
            for (const char *name : {"Name1", "Name2", "Name3", "Name4", "Street"}) {
                const QString line = ChildText(addr, name);
                if (!line.isEmpty())
                    lines.append(line);
            }
            // Trim removes the joining blank when either the postal code or the city is missing.
            const QString town = Trim(QString(ChildText(addr, "PCode") + u' ' + ChildText(addr, "City")));
            if (!town.isEmpty())
                lines.append(town);
            doc->AGAdresse = lines;
        }
    }

    for (pugi::xml_node c = award.first_child(); c; c = c.next_sibling()) {
        if (!HasLocalName(c, "AddText"))
            continue;
        // All AddText elements are kept in order, both raw and as preamble paragraphs.
        doc->XmlAddTextRaw += NodeXml(c);
        const pugi::xml_node detail = FindChild(c, "DetailAddText");
        // DetailAddText is preferred; otherwise the whole AddText is read as rich text.
        AppendParas(doc->Vorbemerkungen, RichFromNode(detail ? detail : c));
    }

    const pugi::xml_node boq = FindChild(award, "BoQ");
    if (const pugi::xml_node boqInfo = FindChild(boq, "BoQInfo")) {
        doc->LVName = ChildText(boqInfo, "Name");
        doc->LVBez = ChildText(boqInfo, "LblBoQ");
        doc->LVDatum = XmlDateToDisplay(ChildText(boqInfo, "Date"));
        // Lots count toward LotLevels only while every entry so far has been a lot.
        bool leadingLots = true;
        for (pugi::xml_node bk = boqInfo.first_child(); bk; bk = bk.next_sibling()) {
            if (!HasLocalName(bk, "BoQBkdn"))
                continue;
            const QString type = ChildText(bk, "Type");
            const int len = SegmentLength(ChildText(bk, "Length"));
            // Only "No" makes a level alphanumeric; a level without Num stays numeric.
            const bool numeric = !SameTextAscii(ChildText(bk, "Num"), u"No");
            // Lots are the outermost section levels; they count as levels
            // so that order numbers keep one part per nesting level.
            TBoQBkdn entry;
            if (SameTextAscii(type, u"BoQLevel") || SameTextAscii(type, u"Lot")) {
                const bool lot = SameTextAscii(type, u"Lot");
                // Lot, Lot, BoQLevel gives FLotLevels 2. BoQLevel then Lot gives 0, though that
                // Lot still adds a level length to FLens.
                leadingLots = leadingLots && lot;
                if (leadingLots)
                    ++FLotLevels;
                FLens.push_back(len);
                FNumeric.push_back(numeric);
                entry.Type = lot ? btLot : btBoQLevel;
            } else if (SameTextAscii(type, u"Item")) {
                // If several Item entries appear, the last one's length and flag win.
                FItemLen = len;
                FItemNumeric = numeric;
                entry.Type = btItem;
            } else if (SameTextAscii(type, u"Index")) {
                entry.Type = btIndex;
            } else {
                // Other types are neither used nor kept in Bkdn.
                continue;
            }
            // Kept as declared, for the writer to repeat.
            entry.Length = len;
            entry.Numeric = numeric;
            if (const pugi::xml_node lbl = FindChild(bk, "LblBoQBkdn")) {
                entry.HasLabel = true;
                entry.Label = Trim(NodeText(lbl));
            }
            if (const pugi::xml_node align = FindChild(bk, "Alignment")) {
                entry.HasAlignment = true;
                entry.Alignment = Trim(NodeText(align));
            }
            doc->Bkdn.push_back(std::move(entry));
        }
    }
    // Lens holds the section lengths followed by the item length, so it always has one entry more
    // than FLens. LensNumeric runs parallel to it.
    doc->Lens.clear();
    for (int len : FLens)
        doc->Lens.push_back(len);
    doc->Lens.push_back(FItemLen);
    doc->LensNumeric = FNumeric;
    doc->LensNumeric.push_back(FItemNumeric);
    doc->LotLevels = FLotLevels;

    // The body starts at level 0 with an empty parent order number.
    ReadBody(FindChild(boq, "BoQBody"), QString(), 0, nullptr, doc->Items);
    return doc;
}

namespace {

// The order-number attributes as written, for the writer to give them back:
// a bid is matched to its tender by these texts.
void KeepRNo(pugi::xml_node e, TGaebItem &it)
{
    // RNoKept is set even when neither attribute is present, which the Has flags record.
    it.RNoKept = true;
    if (const pugi::xml_attribute a = e.attribute("RNoPart")) {
        it.HasRNoPart = true;
        it.RNoPart = FromUtf8(a.value());
    }
    if (const pugi::xml_attribute a = e.attribute("RNoIndex")) {
        it.HasRNoIndex = true;
        it.RNoIndex = FromUtf8(a.value());
    }
}

} // namespace

void TXmlLoader::ReadBody(pugi::xml_node node, const QString &parentOZ, int level, TGaebItem *parent, TItemList &list)
{
    // Only BoQCtgy and Itemlist children are read; any other child is ignored.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (HasLocalName(c, "BoQCtgy")) {
            list.push_back(std::make_unique<TGaebItem>(gkBereich));
            TGaebItem *it = list.back().get();
            it->Parent = parent;
            it->XmlSource = c;
            // With a level length of 2, parent "01" and RNoPart "1", the result is "01.01".
            it->OZ = JoinOZ(parentOZ, PadDigits(AttrText(c, "RNoPart"), LevelLen(level)));
            KeepRNo(c, *it);
            const pugi::xml_node lbl = FindChild(c, "LblTx");
            it->Kurztext = ParasToPlain(RichFromNode(lbl));
            it->KurztextOrig = it->Kurztext;
            it->KurztextRaw = NodeXml(lbl);
            // Recurses once per nested category; ParseXmlBytes' depth check bounds this.
            ReadBody(FindChild(c, "BoQBody"), it->OZ, level + 1, it, it->Children);
        } else if (HasLocalName(c, "Itemlist")) {
            // Items and remarks keep their document order in the list.
            for (pugi::xml_node e = c.first_child(); e; e = e.next_sibling()) {
                if (HasLocalName(e, "Item"))
                    ReadItem(e, parentOZ, parent, list);
                else if (HasLocalName(e, "Remark"))
                    ReadRemark(e, parent, list);
            }
        }
    }
}

namespace {

void ReadTexts(pugi::xml_node e, TGaebItem &it)
{
    const pugi::xml_node ct = FindPath(e, {"Description", "CompleteText"});
    // Without CompleteText, both texts keep the values the item was constructed with.
    if (!ct)
        return;
    const pugi::xml_node outline = FindChild(ct, "OutlineText");
    // The short text is flattened to plain text, while its raw XML is kept for writing back.
    it.Kurztext = ParasToPlain(RichFromNode(outline));
    it.KurztextOrig = it.Kurztext;
    it.KurztextRaw = NodeXml(outline);
    const pugi::xml_node detail = FindChild(ct, "DetailTxt");
    it.Langtext = RichFromNode(detail);
    it.LangtextRaw = NodeXml(detail);
}

} // namespace

void TXmlLoader::ReadItem(pugi::xml_node e, const QString &parentOZ, TGaebItem *parent, TItemList &list)
{
    list.push_back(std::make_unique<TGaebItem>(gkPosition));
    TGaebItem &it = *list.back();
    it.Parent = parent;
    it.XmlSource = e;
    // The index is appended without a dot. For example, FItemLen 4, parent "01.02", RNoPart "10"
    // and RNoIndex "a" give "01.02.0010a".
    it.OZ = JoinOZ(parentOZ, PadDigits(AttrText(e, "RNoPart"), FItemLen)) + AttrText(e, "RNoIndex");
    KeepRNo(e, it);

    // The Has flags record whether each value parsed in the invariant number format.
    it.HasMenge = ParseNumInv(ChildText(e, "Qty"), it.Menge);
    it.ME = ChildText(e, "QU");
    it.HasEP = ParseNumInv(ChildText(e, "UP"), it.EP);
    it.HasGP = ParseNumInv(ChildText(e, "IT"), it.GP);

    it.BedarfRaw = ChildText(e, "Provis");
    // WithoutTotal marks the item as excluded; WithTotal labels it but leaves it included.
    if (SameTextAscii(it.BedarfRaw, u"WithoutTotal")) {
        it.Bedarf = u"Bedarfsposition ohne GB"_s;
        it.Excluded = true;
    } else if (SameTextAscii(it.BedarfRaw, u"WithTotal")) {
        it.Bedarf = u"Bedarfsposition mit GB"_s;
    }

    // The presence of ALNGroupNo alone makes the item a group member. An ALNSerNo other than empty
    // or "0" makes it a Wahlposition, which is excluded.
    if (FindChild(e, "ALNGroupNo")) {
        const QString serNo = ChildText(e, "ALNSerNo");
        const QString group = ChildText(e, "ALNGroupNo");
        if (!serNo.isEmpty() && serNo != u"0") {
            it.PosLabel = u"Wahlposition (Gruppe "_s + group + u')';
            it.Excluded = true;
        } else {
            it.PosLabel = u"Grundposition (Gruppe "_s + group + u')';
        }
    }

    ReadTexts(e, it);
}

void TXmlLoader::ReadRemark(pugi::xml_node e, TGaebItem *parent, TItemList &list)
{
    // Remarks receive no order number and keep no RNo attributes; only their texts are read.
    list.push_back(std::make_unique<TGaebItem>(gkHinweis));
    TGaebItem &it = *list.back();
    it.Parent = parent;
    it.XmlSource = e;
    ReadTexts(e, it);
}
