// The console's handling of one read, without a network: the split, the log
// line and what the message code decides, with the name written into a
// roster and the log line into a log box as the console's window does.
#include "fuzz_target.h"

#include "edit_box.h"
#include "inbound.h"
#include "report_list.h"
#include "text.h"
#include "wire.h"

#include <QWidget>

namespace {

constexpr std::string_view kPeer = "10.0.0.1:5000";

struct Window
{
    QWidget host;
    ui::EditBox* log = new ui::EditBox(ui::EditBox::Lines::Multi, "编辑框1", &host);
    ui::ReportList* roster = new ui::ReportList("超级列表框1", &host);
    Window()
    {
        roster->addColumn("选手IP", 120);
        roster->addColumn("选手名称", 120);
        roster->addRow(kPeer);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ensureGuiApplication();
    static Window* window = new Window;

    const wire::Message m = wire::split(bytesOf(data, size));
    const text::Text line = text::join({m.code, " :", kPeer, m.payload, "\r\n"});
    window->log->setText(line);
    FUZZ_CHECK(window->log->text() == line);
    switch (console::inboundFor(m.code)) {
    case console::Inbound::NameReport:
        FUZZ_CHECK(m.code == wire::kNameReport);
        window->roster->setCellText(window->roster->findRow(kPeer), 1, m.payload);
        FUZZ_CHECK(window->roster->cellText(0, 1) == m.payload);
        break;
    case console::Inbound::LockAll:
        FUZZ_CHECK(m.code != wire::kNameReport && m.code != wire::kBuzz);
        break;
    case console::Inbound::Buzz:
        FUZZ_CHECK(m.code == wire::kBuzz);
        break;
    }
    return 0;
}
