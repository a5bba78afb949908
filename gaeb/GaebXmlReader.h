#pragma once
// GAEB DA XML reader: parses the file with pugixml (white space kept) and
// builds a TGaebDoc. Elements are matched by local name, ASCII case folded;
// the raw XML of client, additional-text, short- and long-text elements is
// kept so that the writer can copy unchanged parts back.
#include "GaebModel.h"

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <memory>
#include <pugixml.hpp>
#include <vector>

// Deepest element nesting a DA XML file may have. Deeper files are refused
// before anything walks them, so no walk can exhaust the stack.
constexpr int MaxXmlDepth = 256;

std::unique_ptr<TGaebDoc> LoadDaXmlFile(const QString &fileName);

class TXmlLoader
{
public:
    TXmlLoader() = default;
    virtual ~TXmlLoader() = default;
    TXmlLoader(const TXmlLoader &) = delete;
    TXmlLoader &operator=(const TXmlLoader &) = delete;

    std::unique_ptr<TGaebDoc> Load(const QString &fileName);

private:
    using TItemList = std::vector<std::unique_ptr<TGaebItem>>;

    void ReadBody(pugi::xml_node node, const QString &parentOZ, int level, TGaebItem *parent, TItemList &list);
    void ReadItem(pugi::xml_node node, const QString &parentOZ, TGaebItem *parent, TItemList &list);
    void ReadRemark(pugi::xml_node node, TGaebItem *parent, TItemList &list);
    int LevelLen(int level) const;

    // Section levels (breakdowns of type BoQLevel and Lot) in file order.
    std::vector<int> FLens;
    std::vector<bool> FNumeric; // the section levels' "Num"
    int FItemLen = 0;
    bool FItemNumeric = true;
    // Number of leading section levels that are lots.
    int FLotLevels = 0;
};

// Parses XML bytes into a DOM with white-space-only text kept. Throws
// EGaebError naming fileName, the parser's message and the position when the
// text is not well-formed, has no root element or nests deeper than
// MaxXmlDepth elements.
std::shared_ptr<pugi::xml_document> ParseXmlBytes(const QByteArray &data, const QString &fileName);

// Element helpers; all accept a null node.
bool HasLocalName(pugi::xml_node node, const char *name);
pugi::xml_node FindChild(pugi::xml_node node, const char *name);
pugi::xml_node FindPath(pugi::xml_node node, std::initializer_list<const char *> names);
QString NodeText(pugi::xml_node node);
QString ChildText(pugi::xml_node node, const char *name);
QString AttrText(pugi::xml_node node, const char *name);
QString NodeXml(pugi::xml_node node);
// Namespace URI of an element, from the xmlns declarations on it and its ancestors.
QString NamespaceUri(pugi::xml_node element);

QString XmlDateToDisplay(const QString &s);
QString PadDigits(const QString &s, int width);
QString JoinOZ(const QString &a, const QString &b);

// XHTML-like element content to rich text; a null node gives an empty text.
// Elements nested more than MaxXmlDepth levels below node are ignored.
TRichText RichFromNode(pugi::xml_node node);
