#include <QImage>
#include <gtest/gtest.h>

// The logo is compiled into the editor library and must survive static linking.
TEST(Resources, HeaderLogoIsAPicture)
{
    const QImage logo(QStringLiteral(":/logo.png"));
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(640, 339));
}
