/*
 * Checks the P-file text layer on its own. ParseP2Tree turns text into a TP2Node tree of named
 * blocks, each holding ordered key/value pairs, and refuses nesting past P2MaxDepth. The node
 * lookups fold case. TP2Writer output is compared character for character and then parsed back, so
 * writer and parser are tested as a pair. DecodeP2000Bytes picks the character set from a
 * byte-order mark or the Zeichensatz key, and EncodeP2000Text must give back every Windows-1252
 * byte. Dump renders a whole tree as one string, so each expectation is a single comparison.
 */
#include "GaebCodepage.h"
#include "GaebError.h"
#include "GaebP2000.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Compact picture of a tree: Name(key=value,...){child}{child}; CR LF inside
// values shows as "|".
QString Dump(const TP2Node &n)
{
    // The root has an empty name and no keys, so most expected trees start with "()"; a node's
    // keys come before its children, each in stored order.
    QString s = n.Name + u'(';
    for (size_t i = 0; i < n.Keys.size(); ++i) {
        if (i)
            s += u',';
        QString v = n.Keys[i].second;
        v.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
        s += n.Keys[i].first + u'=' + v;
    }
    s += u')';
    for (const auto &c : n.Children)
        s += u'{' + Dump(*c) + u'}';
    return s;
}

QString Parsed(const QString &text) { return Dump(*ParseP2Tree(text)); }

} // namespace

TEST(P2Syntax, ParseTable)
{
    // Each case is read back through Dump. For "end closes whatever is open": the first #end at
    // the root does nothing, and #end[Z] closes B whatever its name. k=v then lands in A, the
    // first #end[Q] closes A and the second does nothing, so r=1 belongs to the root:
    // "(r=1){A(k=v){B()}}". In the multi-line case the leading empty line is dropped and the
    // trailing one kept, so the value is "abc" plus CR LF, shown as "abc|".
    const struct { const char *name; QString text, tree; } cases[] = {
        {"empty text", QString(), QStringLiteral("()")},
        {"only line breaks", QStringLiteral("\r\n\n\r"), QStringLiteral("()")},
        {"keyword in any case, name as written, rest ignored",
         QStringLiteral("#BEGIN[Position] x\n[OZ]1[end]\n#End[Position]"), QStringLiteral("(){Position(OZ=1)}")},
        {"begin without bracket or name",
         QStringLiteral("#begin[abc\n#end[]\n#begin[]\n#end[x]"), QStringLiteral("(){()}{()}")},
        {"end closes whatever is open; at the root it does nothing",
         QStringLiteral("#end[GAEB]\n#begin[A]\n#begin[B]\n#end[Z]\n[k]v[end]\n#end[Q]\n#end[Q]\n[r]1[end]"),
         QStringLiteral("(r=1){A(k=v){B()}}")},
        {"leading blanks and controls dropped, trailing kept",
         QStringLiteral("\t \x01#begin[A]\n   [k] v [end]after\n [e][end]\n[]x[end]"),
         QStringLiteral("(){A(k= v ,e=,=x)}")},
        {"key line without closing bracket ignored", QStringLiteral("[abc\n[k]v[end]"), QStringLiteral("(k=v)")},
        {"keys before the first block belong to the root",
         QStringLiteral("[Version]1.2[end]\n#begin[GAEB]\n#end[GAEB]"), QStringLiteral("(Version=1.2){GAEB()}")},
        {"multi-line value: empty lines inside and at the end count, at the start not",
         QStringLiteral("[Text]\r\n\r\nabc\r\n\r\n[end]"), QStringLiteral("(Text=abc|)")},
        {"multi-line value starts with the rest of the key line; text after [end] ignored",
         QStringLiteral("[Text]x\n   y[end]z\n[n]1[end]"), QStringLiteral("(Text=x|y,n=1)")},
        {"lines inside a value lose leading blanks and are not classified",
         QStringLiteral("[T]\n  a\n\t#begin[X]\n [k]v\n[end]"), QStringLiteral("(T=a|#begin[X]|[k]v)")},
        {"lone CR and lone LF become CR LF", QStringLiteral("[T]a\rb\nc\r\n[end]"), QStringLiteral("(T=a|b|c)")},
        {"terminator compared exactly", QStringLiteral("[T]a\n[END]\nb[end]"), QStringLiteral("(T=a|[END]|b)")},
        {"value without terminator runs to the end", QStringLiteral("#begin[A]\n[T]a\n\nb\n"),
         QStringLiteral("(){A(T=a||b)}")},
        {"a lone [end] outside a value opens a key named end",
         QStringLiteral("[end]\nx\n[k]1[end]\n[z]2[end]"), QStringLiteral("(end=x|[k]1,z=2)")},
        {"other lines ignored, blocks left open stay",
         QStringLiteral("comment\n#begin[A]\n  text\n#begin[B]\n[k]v[end]"), QStringLiteral("(){A(){B(k=v)}}")},
        {"duplicate keys kept in order", QStringLiteral("[k]1[end]\n[K]2[end]\n[k]3[end]"),
         QStringLiteral("(k=1,K=2,k=3)")},
    };
    // Every case runs even after an earlier one fails; the case name tells which one broke.
    for (const auto &c : cases)
        EXPECT_EQ(Parsed(c.text), c.tree) << c.name;
}

TEST(P2Syntax, ParentLinksAndLookups)
{
    const auto root = ParseP2Tree(QStringLiteral("#begin[GAEB]\n[Name]a[end]\n[NAME]b[end]\n[Größe]x[end]\n"
                                                 "[leer][end]\n#begin[Vergabe]\n#end[Vergabe]\n#begin[vergabe]\n"));
    ASSERT_EQ(root->Children.size(), 1u);
    // The block was written "GAEB" and is found as "gaeb" because Child folds case.
    TP2Node *g = root->Child(u"gaeb");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(root->Parent, nullptr);
    EXPECT_EQ(g->Parent, root.get());
    EXPECT_EQ(g->Val(u"name"), QStringLiteral("a")); // first of two, case folded
    EXPECT_EQ(g->Val(u"GRÖSSE"), QString());        // only a..z fold
    EXPECT_FALSE(g->Has(u"grÖße"));
    EXPECT_TRUE(g->Has(u"größe"));
    EXPECT_TRUE(g->Has(u"LEER"));
    // A key with an empty value still exists: Has is true while Val gives an empty string, the
    // same result as for a missing key.
    EXPECT_EQ(g->Val(u"leer"), QString());
    EXPECT_FALSE(g->Has(u"fehlt"));
    TP2Node *v = g->Child(u"VERGABE");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v, g->Children[0].get()); // first match wins
    EXPECT_EQ(v->Parent, g);
    // P2Child and P2Val accept a null node and pass the null on, so a chain of lookups needs no
    // check between its steps.
    EXPECT_EQ(P2Child(P2Child(root.get(), u"x"), u"y"), nullptr);
    EXPECT_EQ(P2Val(nullptr, u"k"), QString());
    EXPECT_EQ(P2Val(P2Child(root.get(), u"GAEB"), u"Name"), QStringLiteral("a"));
}

TEST(P2Syntax, NestingLimit)
{
    auto nested = [](int depth) {
        QString s;
        for (int i = 0; i < depth; ++i)
            s += QStringLiteral("#begin[B]\n");
        s += QStringLiteral("[k]v[end]\n");
        return s;
    };
    // The deepest allowed nesting parses; one level more is refused with a
    // message naming the reason.
    const auto ok = ParseP2Tree(nested(P2MaxDepth));
    const TP2Node *n = ok.get();
    // The root is no block, so counting first children down from it gives exactly the number of
    // #begin lines.
    int depth = 0;
    while (!n->Children.empty()) {
        n = n->Children[0].get();
        ++depth;
    }
    EXPECT_EQ(depth, P2MaxDepth);
    EXPECT_EQ(n->Val(u"k"), QStringLiteral("v"));
    try {
        ParseP2Tree(nested(P2MaxDepth + 1));
        FAIL() << "no error for too deep nesting";
    } catch (const EGaebError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("verschachtelt"))) << e.what();
    }
    // Siblings do not add up: many blocks closed again stay within the limit.
    QString flat;
    for (int i = 0; i < 5000; ++i)
        flat += QStringLiteral("#begin[P]\n#end[P]\n");
    // Each of the 5000 blocks is closed before the next opens, so the depth never goes past one.
    EXPECT_EQ(ParseP2Tree(flat)->Children.size(), 5000u);
}

TEST(P2Syntax, DeepTreeIsFreedWithoutRecursion)
{
    // Built by hand, past any limit of the parser: freeing must not use
    // stack space per level.
    auto root = std::make_unique<TP2Node>(QString(), nullptr);
    TP2Node *cur = root.get();
    // Every level gets a B and a C, and the walk descends into B. The result is a chain a million
    // levels deep with a leaf beside each link, so freeing must also handle nodes with two
    // children.
    for (int i = 0; i < 1000000; ++i) {
        cur->Children.push_back(std::make_unique<TP2Node>(QStringLiteral("B"), cur));
        cur->Children.push_back(std::make_unique<TP2Node>(QStringLiteral("C"), cur));
        cur = cur->Children[0].get();
    }
    // Passing means only that this reset returned without running out of stack.
    root.reset();
    SUCCEED();
}

TEST(P2Syntax, WriterForms)
{
    // Ind counts levels of two blanks each. A value with no CR or LF stays on the key line, blanks
    // and all. Any line break makes it multi-line: the key line, one indented line per text line,
    // then an indented [end]. "a\r\r\nb\rc" splits at the lone CR, the CR LF and the lone CR
    // again, giving the lines a, empty, b and c.
    const struct { const char *name; int ind; QString key, value, text; } cases[] = {
        {"single line keeps blanks", 0, QStringLiteral("Name"), QStringLiteral(" a b "), QStringLiteral("[Name] a b [end]\r\n")},
        {"empty value", 2, QStringLiteral("EP"), QString(), QStringLiteral("    [EP][end]\r\n")},
        {"lone LF is multi-line", 1, QStringLiteral("T"), QStringLiteral("a\nb"),
         QStringLiteral("  [T]\r\n  a\r\n  b\r\n  [end]\r\n")},
        {"empty middle line is only indentation", 1, QStringLiteral("Text"),
         QStringLiteral("first line\r\n\r\nsecond line"),
         QStringLiteral("  [Text]\r\n  first line\r\n  \r\n  second line\r\n  [end]\r\n")},
        {"final line break gives an indentation-only line", 1, QStringLiteral("T"), QStringLiteral("a\r\n"),
         QStringLiteral("  [T]\r\n  a\r\n  \r\n  [end]\r\n")},
        {"CR CR LF is two breaks", 0, QStringLiteral("T"), QStringLiteral("a\r\r\nb\rc"),
         QStringLiteral("[T]\r\na\r\n\r\nb\r\nc\r\n[end]\r\n")},
    };
    for (const auto &c : cases) {
        TP2Writer w;
        w.Ind = c.ind;
        w.Value(c.key, c.value);
        EXPECT_EQ(w.SB, c.text) << c.name;
    }

    TP2Writer w;
    w.BeginBlock(u"GAEB");
    w.BeginBlock(u"Info");
    w.Line(u"x");
    w.EndBlock(u"Info");
    w.EndBlock(u"GAEB");
    // Each EndBlock takes back one level, so two begins and two ends bring the indentation back to
    // 0.
    EXPECT_EQ(w.Ind, 0);
    EXPECT_EQ(w.SB, QStringLiteral("#begin[GAEB]\r\n  #begin[Info]\r\n    x\r\n  #end[Info]\r\n#end[GAEB]\r\n"));
}

// Each value is written as K inside block B, followed by Next. If Next still reads 1 and B holds
// exactly two keys, the value of K neither ran into Next nor ended early.
TEST(P2Syntax, WrittenValuesReadBack)
{
    // value written -> value read back
    const struct { QString value, back; } cases[] = {
        {QString(), QString()},
        {QStringLiteral("  blanks at both ends  "), QStringLiteral("  blanks at both ends  ")},
        // "[end]" would end the value: its bracket goes out escaped, and the
        // reader's texts decode it (the tree holds values as written)
        {QStringLiteral("ab[end]cd"), QStringLiteral("ab[end&#93;cd")},
        {QStringLiteral("[end][end]"), QStringLiteral("[end&#93;[end&#93;")},
        {QStringLiteral("[END] [End] [end"), QStringLiteral("[END] [End] [end")},
        {QStringLiteral("{\\rtf1 a[end]b}"), QStringLiteral("{\\rtf1 a[end\\'5db}")},
        {QStringLiteral("Zeile 1\r\n\r\nZeile 3\r\n"), QStringLiteral("Zeile 1\r\n\r\nZeile 3\r\n")},
        {QStringLiteral("{\\rtf1\\ansi\r\n{\\b fett}\\par\r\n}"), QStringLiteral("{\\rtf1\\ansi\r\n{\\b fett}\\par\r\n}")},
        {QStringLiteral("#begin[X]\r\n[k]v\r\n#end[X]"), QStringLiteral("#begin[X]\r\n[k]v\r\n#end[X]")},
        {QStringLiteral("\r\n\r\nnach Leerzeilen"), QStringLiteral("nach Leerzeilen")},
        {QStringLiteral("a\n  eingerückt\rc"), QStringLiteral("a\r\neingerückt\r\nc")},
        {QStringLiteral("a\r\nvor[end]nach\r\nweg"), QStringLiteral("a\r\nvor[end&#93;nach\r\nweg")},
        {QStringLiteral("a\r\n[end]\r\nweg"), QStringLiteral("a\r\n[end&#93;\r\nweg")},
        {QStringLiteral("#end[Position]\r\n[end]"), QStringLiteral("#end[Position]\r\n[end&#93;")},
        // a character no Windows-1252 byte reads back as goes out as its
        // reference, a surrogate pair as one; an RTF text has its own escapes
        {QStringLiteral("a\u2264b\u202F\u2212"), QStringLiteral("a&#8804;b&#8239;&#8722;")},
        {QString::fromUtf16(u"\U0001F600|") + QChar(0xD83D), QStringLiteral("&#128512;|&#55357;")},
        {QStringLiteral("\u2264[end]\r\n\u03A9"), QStringLiteral("&#8804;[end&#93;\r\n&#937;")},
        {QStringLiteral("\u20AC\u00E4\u0081\u009D&#38;"), QStringLiteral("\u20AC\u00E4\u0081\u009D&#38;")},
        {QStringLiteral("{\\rtf1 \u2264}"), QStringLiteral("{\\rtf1 \u2264}")},
    };
    for (const auto &c : cases) {
        TP2Writer w;
        w.BeginBlock(u"B");
        w.Value(u"K", c.value);
        w.Value(u"Next", u"1");
        w.EndBlock(u"B");
        const auto root = ParseP2Tree(w.SB);
        const TP2Node *b = root->Child(u"B");
        ASSERT_NE(b, nullptr);
        // The back column follows the reader's rules. Leading empty lines of a multi-line value
        // are dropped, and so are the leading blanks of its lines. A lone CR or LF comes back as
        // CR LF, so "a\n  eingerückt\rc" returns as three lines without the indent.
        EXPECT_EQ(b->Val(u"K"), c.back) << c.value.toStdString();
        EXPECT_EQ(b->Val(u"Next"), u"1") << c.value.toStdString();
        EXPECT_EQ(b->Keys.size(), 2u) << c.value.toStdString();
    }
}

TEST(P2Syntax, CharacterSets)
{
    // The same letter in three encodings shows which decoder each case picked.
    const QByteArray ae850("\x84", 1);          // ä in code page 850
    const QByteArray ae1252("\xE4", 1);         // ä in Windows-1252
    const QByteArray aeUtf8("\xC3\xA4");        // ä in UTF-8
    const QByteArray bom("\xEF\xBB\xBF");
    // 9000 bytes push the key past the first 8192 bytes, the only part searched for it.
    const QByteArray pad(9000, 'x');
    // A byte-order mark decides UTF-8 and is removed. Otherwise a Zeichensatz value starting with
    // UTF in any case gives UTF-8, one starting with IBM or OEM gives code page 850, and anything
    // else Windows-1252. The value must follow the bracket directly: " UTF-8" is no marker, so the
    // UTF-8 bytes decode as two Windows-1252 characters. The key itself stays in the decoded text.
    const struct { const char *name; QByteArray bytes; QString text; } cases[] = {
        {"default Windows-1252", QByteArray("[Zeichensatz]ANSI[end]\n\x80") + ae1252,
         QStringLiteral("[Zeichensatz]ANSI[end]\n\u20AC\u00E4")},
        {"byte-order mark wins over the key", bom + "[Zeichensatz]ANSI[end]" + aeUtf8,
         QStringLiteral("[Zeichensatz]ANSI[end]\u00E4")},
        {"UTF marker in any case", QByteArray("#begin[GAEBInfo]\n[zeichensatz]utf8[end]") + aeUtf8,
         QStringLiteral("#begin[GAEBInfo]\n[zeichensatz]utf8[end]\u00E4")},
        {"blank after the bracket is no marker", QByteArray("[Zeichensatz] UTF-8[end]") + aeUtf8,
         QStringLiteral("[Zeichensatz] UTF-8[end]\u00C3\u00A4")},
        {"IBM with more letters is code page 850", QByteArray("[Zeichensatz]IBM437[end]") + ae850,
         QStringLiteral("[Zeichensatz]IBM437[end]\u00E4")},
        {"OEM is code page 850", QByteArray("[ZEICHENSATZ]oem[end]") + ae850, QStringLiteral("[ZEICHENSATZ]oem[end]\u00E4")},
        {"marker after 8192 bytes is not seen", pad + "[Zeichensatz]UTF[end]" + aeUtf8,
         QString::fromLatin1(pad) + QStringLiteral("[Zeichensatz]UTF[end]\u00C3\u00A4")},
        {"malformed UTF-8 does not stop decoding", bom + "a\xFF" "b", QStringLiteral("a\uFFFDb")},
        {"only a mark", bom, QString()},
        {"empty", QByteArray(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeP2000Bytes(c.bytes), c.text) << c.name;
}

// A Windows-1252 file written back from its text keeps every byte, the five
// that the code page leaves undefined included; a character that has no byte
// gets the stand-in EncodeCp1252 gives it.
TEST(P2Syntax, EncodingKeepsEveryByte)
{
    // Bytes 0 to 255 in order, so one round trip covers every byte value.
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    EXPECT_EQ(EncodeP2000Text(DecodeP2000Bytes(all)), all);
    const QString noByte = QStringLiteral("a\u202Fb\u2212c\u03A9\u0080") + QString::fromUtf16(u"\U0001F600");
    // The narrow no-break space becomes a space and the minus sign a hyphen. Ω and U+0080 have no
    // byte and give '?', and the emoji, being two UTF-16 units, gives two.
    EXPECT_EQ(EncodeP2000Text(noByte), QByteArray("a b-c????"));
    // The two encoders must give the same bytes for this text.
    EXPECT_EQ(EncodeP2000Text(noByte), EncodeCp1252(noByte));
    EXPECT_TRUE(EncodeP2000Text(QString()).isEmpty());
}

// Line ends and "[end]" are searched in blocks of characters: each must be
// found at any position of a line, also behind brackets that start no mark.
TEST(P2Syntax, LineBreaksAtEveryOffset)
{
    // "[en[" begins like the terminator but is none, so the search must go on past it. The first
    // real "[end]" closes the value and the Y after it is ignored. A = 1, B = 0 gives
    // "[K]x[en[[end][end]" and the tree "(K=x[en[)".
    for (int A = 0; A <= 20; ++A)
        for (int B = 0; B <= 20; ++B) {
            const QString X(A, QLatin1Char('x')), Y(B, QLatin1Char('y'));
            ASSERT_EQ(Parsed(QStringLiteral("[K]") + X + QStringLiteral("[en[") + Y + QStringLiteral("[end]") + Y + QStringLiteral("[end]")),
                      QStringLiteral("(K=") + X + QStringLiteral("[en[") + Y + u')')
                << A << " " << B;
        }
    // The same layout with each kind of line break, plus A % 5 blanks before #begin that the
    // parser drops.
    for (const QString &Br : {QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\n")})
        for (int A = 0; A <= 20; ++A)
            for (int B = 0; B <= 20; ++B) {
                const QString X(A, QLatin1Char('x')), Y(B, QLatin1Char('y'));
                const QString Text = QString(A % 5, u' ') + QStringLiteral("#begin[N]") + Br + QStringLiteral("[T]") + X + Br + Y + Br +
                                     QStringLiteral("[end]") + Br + QStringLiteral("[K]") + Y + QStringLiteral("[end]") + Br +
                                     QStringLiteral("#end[N]");
                // With A = 0 the key line leaves nothing and the empty first line is dropped, so
                // the value is Y alone. A = 2, B = 1 gives "xx|y", and A = 2, B = 0 keeps a
                // trailing break, "xx|".
                const QString Value = A ? X + u'|' + Y : Y;
                ASSERT_EQ(Parsed(Text), QStringLiteral("(){N(T=") + Value + QStringLiteral(",K=") + Y + QStringLiteral(")}"))
                    << A << " " << B;
            }
}
