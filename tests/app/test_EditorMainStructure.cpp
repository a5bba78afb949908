#include "EditorTestUtil.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace edtest;
using namespace Qt::StringLiterals;

namespace {

// The order numbers of the grid rows (pseudo row included as "-").
QStringList Ozs(const TWin &w)
{
    QStringList r;
    for (const TGaebItem *it : w->Rows)
        r << (it == w->FVorbItem.get() ? u"-"_s : it->OZ.isEmpty() ? u"?"_s : it->OZ);
    return r;
}

} // namespace

TEST(EditorStructure, NextOrderNumber)
{
    const char *const cases[][2] = {
        {"01.02.0010", "01.02.0011"}, {"0099", "0100"}, {"01.9", "01.10"}, {"03", "04"},
        {"01.02.A", "01.02.A1"},     {"01.", "01.1"},  {"", "1"},         {"9", "10"},
        {"01..", "01..1"},           {"1a", "1a1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TFrmEditor::NextOZ(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
}

TEST(EditorStructure, NewPositionNumberedByPlace)
{
    TWin w;
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    EXPECT_TRUE(w->btnAddPos->isHidden());

    // After a position: the next number, directly behind it; edit mode goes on.
    w.Select(w.Row(u"01.02.0010"_s));
    w->AddPosClick();
    EXPECT_TRUE(w->FEditMode);
    EXPECT_FALSE(w->btnAddPos->isHidden());
    EXPECT_EQ(w->FCurrent->OZ, u"01.02.0011"_s);
    EXPECT_EQ(w->FCurrent->Kurztext, u"Neue Position"_s);
    EXPECT_EQ(w->FCurrent->ME, u"St"_s);
    EXPECT_TRUE(w->FCurrent->HasMenge);
    EXPECT_DOUBLE_EQ(w->FCurrent->Menge, 1);
    EXPECT_FALSE(w->FCurrent->HasEP);
    EXPECT_EQ(w->FCurrent->Parent->OZ, u"01.02"_s);
    EXPECT_EQ(w->Grid->currentIndex().row(), w.Row(u"01.02.0011"_s));
    EXPECT_TRUE(w->FModified);
    EXPECT_EQ(w->lblBrutto->text(), u"Brutto: 654,50 €   (3 ohne EP)"_s);

    // On a title whose last child is a note: appended with the first number.
    w.Select(w.Row(u"01.02"_s));
    w->AddPosClick();
    EXPECT_EQ(w->FCurrent->OZ, u"01.02.0001"_s);
    // On a title whose last child is a position: that number's successor.
    w.Select(w.Row(u"02"_s));
    w->AddPosClick();
    EXPECT_EQ(w->FCurrent->OZ, u"02.0021"_s);
    // After a note: the parent's number and the first number.
    w.Select(6);
    ASSERT_EQ(w->FCurrent->Kind, gkHinweis);
    w->AddPosClick();
    EXPECT_EQ(w->FCurrent->OZ, u"01.02.0001"_s);
    // With the remarks row selected: at the end of the top level, no parent.
    w.Select(0);
    w->AddPosClick();
    EXPECT_EQ(w->FCurrent->OZ, u"0001"_s);
    EXPECT_EQ(w->FCurrent->Parent, nullptr);
    EXPECT_EQ(Ozs(w), QStringList({u"-"_s, u"01"_s, u"01.02"_s, u"01.02.0010"_s, u"01.02.0011"_s, u"01.02.0020"_s,
                                   u"?"_s, u"01.02.0001"_s, u"01.02.0001"_s, u"02"_s, u"02.0010"_s, u"02.0020"_s,
                                   u"02.0021"_s, u"0001"_s}));
    // After a top-level position: its successor.
    w->AddPosClick();
    EXPECT_EQ(w->FCurrent->OZ, u"0002"_s);

    // Without segment lengths the first number has two digits.
    auto doc = SampleDoc(false);
    doc->Lens.clear();
    w->SetDocument(std::move(doc), u"/tmp/LV/Bau.x83"_s);
    w->FCurrent = nullptr;
    w->AddPosClick();
    EXPECT_EQ(w->FCurrent->OZ, u"01"_s);
}

TEST(EditorStructure, NewTitle)
{
    TWin w;
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    const bool modifiedBefore = w->FModified;
    EXPECT_FALSE(modifiedBefore);
    w.Select(0);
    w->AddTitleClick();
    EXPECT_EQ(w->FCurrent->OZ, u"03"_s);
    EXPECT_EQ(w->FCurrent->Kurztext, u"Neuer Titel"_s);
    EXPECT_EQ(w->FCurrent->Kind, gkBereich);
    EXPECT_TRUE(w->FEditMode);
    EXPECT_TRUE(w->FModified);
    // With a position selected the new title follows the position's title.
    w.Select(w.Row(u"02.0010"_s));
    w->AddTitleClick();
    EXPECT_EQ(w->FCurrent->OZ, u"03"_s);
    EXPECT_EQ(Ozs(w).mid(6), QStringList({u"02"_s, u"02.0010"_s, u"02.0020"_s, u"03"_s, u"03"_s}));
    // With a subtitle's position selected: behind the subtitle, under the same parent.
    w.Select(w.Row(u"01.02.0020"_s));
    w->AddTitleClick();
    EXPECT_EQ(w->FCurrent->OZ, u"01.03"_s);
    EXPECT_EQ(w->FCurrent->Parent->OZ, u"01"_s);
}

TEST(EditorStructure, DeleteAsksAndSelectsNeighbour)
{
    TWin w;
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    w.Select(w.Row(u"01.02.0020"_s));
    w->DeleteClick();
    ASSERT_EQ(w.Dlg.Messages.size(), 1u);
    EXPECT_EQ(w.Dlg.Messages[0].Text, u"Zum Löschen bitte den Bearbeitungsmodus einschalten."_s);
    EXPECT_EQ(w->Rows.size(), 9u);

    w->EditModeClick();
    w->DeleteClick(); // default No
    EXPECT_EQ(w.Dlg.Messages[1].Text, u"„01.02.0020 Beton“ löschen?"_s);
    EXPECT_EQ(w.Dlg.Messages[1].DefaultButton, mbNo);
    EXPECT_EQ(w->Rows.size(), 9u);

    // Deleting a middle child selects the sibling after it.
    w.Dlg.MessageAnswers.push_back(mrYes);
    w->DeleteClick();
    EXPECT_EQ(w->Rows.size(), 8u);
    EXPECT_EQ(w->FCurrent->Kind, gkHinweis);
    EXPECT_EQ(w->lblNetto->text(), u"Netto: 300,00 €"_s);
    EXPECT_TRUE(w->FModified);
    // The last child: the sibling before it.
    w.Dlg.MessageAnswers.push_back(mrYes);
    w->DeleteClick();
    EXPECT_EQ(w->FCurrent->OZ, u"01.02.0010"_s);
    // The only child: its parent.
    w.Dlg.MessageAnswers.push_back(mrYes);
    w->DeleteClick();
    EXPECT_EQ(w->FCurrent->OZ, u"01.02"_s);

    // A title: asked with its number of children, whole subtree gone. The
    // short text is taken literally, placeholders and all.
    w.Select(w.Row(u"02"_s));
    w->FCurrent->Kurztext = u"Ausbau %1 %3"_s;
    w.Dlg.MessageAnswers.push_back(mrYes);
    w->DeleteClick();
    EXPECT_EQ(w.Dlg.Messages.back().Text, u"Titel „02 Ausbau %1 %3“ mit allen 2 Einträgen löschen?"_s);
    EXPECT_EQ(Ozs(w), QStringList({u"-"_s, u"01"_s, u"01.02"_s}));
    EXPECT_EQ(w->FCurrent->OZ, u"01"_s);
    EXPECT_EQ(w->lblNetto->text(), u"Netto: 0,00 €"_s);

    // The remarks row is never deleted; the last top-level item leaves only it.
    w.Select(0);
    const size_t asked = w.Dlg.Messages.size();
    w->DeleteClick();
    EXPECT_EQ(w.Dlg.Messages.size(), asked);
    w.Select(1);
    w.Dlg.MessageAnswers.push_back(mrYes);
    w->DeleteClick();
    EXPECT_EQ(Ozs(w), QStringList({u"-"_s}));
    EXPECT_EQ(w->FCurrent, w->FVorbItem.get());

    // Without remarks nothing remains and the pane is blank.
    w->SetDocument(SampleDoc(false), u"/tmp/LV/Bau.x83"_s);
    for (int i = 0; i < 2; ++i) {
        w.Select(0);
        w.Dlg.MessageAnswers.push_back(mrYes);
        w->DeleteClick();
    }
    EXPECT_TRUE(w->Rows.empty());
    EXPECT_EQ(w->GridModel->rowCount(), 0);
    EXPECT_EQ(w->FCurrent, nullptr);
    EXPECT_TRUE(w->lblDetailHead->text().isEmpty());
}

TEST(EditorStructure, MoveAmongSiblings)
{
    TWin w;
    w->SetDocument(SampleDoc(), u"/tmp/LV/Bau.x83"_s);
    const QStringList start = Ozs(w);
    w.Select(w.Row(u"01.02.0010"_s));
    w->DownClick(); // edit mode off: refused silently
    EXPECT_EQ(Ozs(w), start);
    EXPECT_TRUE(w.Dlg.Messages.empty());

    w->EditModeClick();
    w->UpClick(); // first child: nothing
    EXPECT_EQ(Ozs(w), start);
    EXPECT_FALSE(w->FModified);
    w->DownClick();
    EXPECT_EQ(Ozs(w).mid(3, 3), QStringList({u"01.02.0020"_s, u"01.02.0010"_s, u"?"_s}));
    EXPECT_EQ(w->FCurrent->OZ, u"01.02.0010"_s);
    EXPECT_EQ(w->Grid->currentIndex().row(), 4);
    EXPECT_TRUE(w->FModified);
    w->DownClick();
    w->DownClick(); // last child: stays
    EXPECT_EQ(Ozs(w).mid(3, 3), QStringList({u"01.02.0020"_s, u"?"_s, u"01.02.0010"_s}));

    // A title moves with its subtree.
    w.Select(w.Row(u"02"_s));
    w->UpClick();
    EXPECT_EQ(Ozs(w), QStringList({u"-"_s, u"02"_s, u"02.0010"_s, u"02.0020"_s, u"01"_s, u"01.02"_s, u"01.02.0020"_s,
                                   u"?"_s, u"01.02.0010"_s}));
    // The remarks row does not move.
    w.Select(0);
    w->DownClick();
    EXPECT_EQ(Ozs(w).first(), u"-"_s);
}
