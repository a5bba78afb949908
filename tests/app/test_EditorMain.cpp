#include "uEditorMain.h"

#include <QApplication>
#include <gtest/gtest.h>

TEST(EditorMain, StartsWithTitleAndSizeAndCloses)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TFrmEditor w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tarvik Editor"));
    EXPECT_EQ(w.size(), QSize(1220, 820));
    EXPECT_TRUE(w.close());
}
