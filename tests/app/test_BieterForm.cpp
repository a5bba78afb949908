#include "FakeDialogs.h"
#include "TestSupport.h"
#include "uBieterForm.h"
#include "uSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "test";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

} // namespace

TEST(BieterForm, CancelLeavesSettingsUntouched)
{
    App();
    qputenv("XDG_CONFIG_HOME", testsupport::tempDir().toUtf8());
    TFakeDialogs fake;
    fake.BieterAnswers.push_back({false, QStringList{QStringLiteral("X"), {}, {}, {}, {}}});
    TAppSettings s;
    s.BieterName1 = QStringLiteral("Alt");
    EXPECT_FALSE(TfrmBieter::Execute(s, QString()));
    EXPECT_EQ(s.BieterName1, QStringLiteral("Alt"));
    ASSERT_EQ(fake.BieterShown.size(), 1u);
    EXPECT_EQ(fake.BieterShown[0].Hint, QStringLiteral("Diese Angaben stehen als Bieter in der Angebotsdatei (DA 84)."));
}
