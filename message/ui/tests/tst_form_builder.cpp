// Building a window from its table: each row's control of its kind, in its
// parent, at its place with its exact text, in table order; and the
// rectangle in the window that the end-to-end tests click at.
#include "form_builder.h"
#include "tab_walk.h"
#include "table_mismatch.h"

#include <QtTest>

#include <functional>

namespace {

using enum ui::ControlKind;

// Every kind, a group box inside a group box, texts that are not valid GBK,
// and two controls overlapping.
constexpr ui::ControlRow kSample[] = {
    {"标签1", Label, "a\x80" "b", {1, 2, 30, 20}, {}},
    {"按钮1", Button, "下一轮", {10, 12, 80, 32}, {}},
    {"编辑框1", SingleLineEdit, "1\xD1", {5, 50, 100, 20}, {}},
    {"分组框1", GroupBox, "功能面板", {7, 80, 300, 150}, {}},
    {"分组框2", GroupBox, "", {20, 30, 200, 100}, "分组框1"},
    {"编辑框2", MultiLineEdit, "一\r\n二", {3, 4, 50, 60}, "分组框2"},
    {"超级列表框1", ReportList, "", {310, 0, 100, 90}, {}},
    {"图片框1", PictureBox, "", {60, 14, 40, 30}, {}},
};
constexpr ui::ControlTable kTable = kSample;

// What a form might do to a control after building it.
using Change = std::function<void(QWidget&)>;

}  // namespace

Q_DECLARE_METATYPE(Change)

class tst_FormBuilder : public QObject {
    Q_OBJECT

private slots:
    void everyRowBuilt();
    void mismatchesNoticed_data();
    void mismatchesNoticed();
    void tableOrderIsFormOrder();
    void rectInWindowAddsTheGroupBoxes();
    void findControlByNameAndKind();
};

void tst_FormBuilder::everyRowBuilt()
{
    QWidget form;
    ui::buildControls(form, kTable);
    QCOMPARE(table_check::tableMismatch(form, kTable), QString());
}

// The comparison itself notices what a form would change after building.
void tst_FormBuilder::mismatchesNoticed_data()
{
    QTest::addColumn<Change>("change");
    auto find = [](QWidget& form, const char* name) { return form.findChild<QWidget*>(ui::formName(name)); };
    QTest::newRow("moved") << Change([=](QWidget& f) { find(f, "按钮1")->move(11, 12); });
    QTest::newRow("resized") << Change([=](QWidget& f) { find(f, "图片框1")->resize(41, 30); });
    QTest::newRow("other parent") << Change([=](QWidget& f) {
        QWidget* w = find(f, "编辑框2");
        w->setParent(find(f, "分组框1"));
        w->move(3, 4);
    });
    QTest::newRow("other text") << Change([=](QWidget& f) {
        static_cast<ui::EditBox*>(find(f, "编辑框1"))->setText("1");
    });
    QTest::newRow("one more") << Change([](QWidget& f) { new ui::Label("标签9", "", &f); });
    QTest::newRow("one less") << Change([=](QWidget& f) { delete find(f, "标签1"); });
}

void tst_FormBuilder::mismatchesNoticed()
{
    QFETCH(Change, change);
    QWidget form;
    ui::buildControls(form, kTable);
    change(form);
    QVERIFY(!table_check::tableMismatch(form, kTable).isEmpty());
}

// Later rows lie above earlier ones where they overlap, and Tab walks the
// rows in table order.
void tst_FormBuilder::tableOrderIsFormOrder()
{
    QWidget form;
    ui::buildControls(form, kTable);
    QStringList rows;
    for (const ui::ControlRow& row : kTable)
        rows << ui::formName(row.name);
    QCOMPARE(table_check::controlNames(form), rows);
    // 图片框1 over 按钮1.
    QCOMPARE(form.childAt(70, 20), form.findChild<QWidget*>(ui::formName("图片框1")));

    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // A multi-line box keeps Tab as typing: the walk ends there.
    QCOMPARE(tab_walk::walk(form, "按钮1", 2), tab_walk::names({"编辑框1", "编辑框2"}));
}

void tst_FormBuilder::rectInWindowAddsTheGroupBoxes()
{
    QWidget form;
    ui::buildControls(form, kTable);
    for (const ui::ControlRow& row : kTable) {
        const ui::Rect r = ui::rectInWindow(kTable, row);
        QWidget* control = form.findChild<QWidget*>(ui::formName(row.name));
        QCOMPARE(QRect(control->mapTo(&form, QPoint(0, 0)), control->size()),
                 QRect(r.left, r.top, r.width, r.height));
    }
    constexpr ui::Rect inner = ui::rectInWindow(kTable, kSample[5]);
    static_assert(inner.left == 7 + 20 + 3 && inner.top == 80 + 30 + 4);
    QCOMPARE(ui::findRow(kTable, "没有"), nullptr);
}

void tst_FormBuilder::findControlByNameAndKind()
{
    QWidget form;
    ui::buildControls(form, kTable);
    auto* nested = ui::findControl<ui::EditBox>(form, "编辑框2");
    QCOMPARE(nested->objectName(), QStringLiteral(u"编辑框2"));
    QCOMPARE(ui::findControl<QWidget>(form, "按钮1"), form.findChild<ui::Button*>(ui::formName("按钮1")));
}

QTEST_MAIN(tst_FormBuilder)
#include "tst_form_builder.moc"
