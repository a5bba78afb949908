// Times written into files take the time separator of the user's locale.
// A locale whose short time format separates with a point (Finnish) is set
// before anything asks for the system locale.
#include "GaebP2000.h"
#include "GaebWriter.h"
#include "WriterTestUtil.h"

#include <QLocale>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wtest;

namespace {
const bool LocaleSet = [] {
    setenv("LC_ALL", "fi_FI.UTF-8", 1);
    return true;
}();
} // namespace

TEST(WriterLocale, TimeSeparatorFromTheLocaleDatesFixed)
{
    ASSERT_TRUE(LocaleSet);
    const QString fmt = QLocale::system().timeFormat(QLocale::ShortFormat);
    if (!fmt.contains(u'.'))
        GTEST_SKIP() << "locale not taken: " << fmt.toStdString();
    FixedClock clock;
    TGaebDoc doc;
    doc.LVDatum = u"15.01.2025"_s;
    const QString xml = TXmlWriter().Execute(doc, wmSave);
    EXPECT_TRUE(xml.contains(u"<Date>2025-03-07</Date><Time>09.05.04</Time>"_s)) << xml.toStdString();
    EXPECT_TRUE(xml.contains(u"<Date>2025-01-15</Date>"_s));
    TP2Writer w;
    const QString p = w.Execute(doc, wmSave);
    EXPECT_TRUE(p.contains(u"[Datum]07.03.2025[end]\r\n    [Uhrzeit]09.05[end]"_s)) << p.toStdString();
}
