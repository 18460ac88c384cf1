/*
 * Builds the buzzer's fixed-size main window: it sets the title, icon, screen position and
 * always-on-top, creates timer 时钟1, builds the controls from kMainLayout, fetches each one into
 * its public pointer by form name, and adds the client endpoint 客户1 last.
 */
#include "main_form.h"

#include "buzzer_icon.h"
#include "main_layout.h"
#include "texts.h"

#include "button.h"
#include "client_endpoint.h"
#include "edit_box.h"
#include "form_builder.h"
#include "form_name.h"
#include "label.h"
#include "timer.h"

#include <QIcon>
#include <QPixmap>

namespace buzzer {

MainForm::MainForm()
    : ui::Window("主窗口", Frame::Fixed, 480, 235)
{
    setTitle(texts::kFormTitle);
    setWindowIcon(QIcon(QPixmap::fromImage(buzzerIcon(64))));
    centreOnScreen();
    setAlwaysOnTop(true);

    keepOnTopTimer = new ui::Timer("时钟1", kKeepOnTopPeriod, this);

    // The controls exist only after this call, so every lookup below must follow it.
    ui::buildControls(*this, kMainLayout);
    addressCaption = ui::findControl<ui::Label>(*this, "标签3");
    addressBox = ui::findControl<ui::EditBox>(*this, "编辑框2");
    noticeLabel = ui::findControl<ui::Label>(*this, "标签2");
    nameCaption = ui::findControl<ui::Label>(*this, "标签1");
    nameBox = ui::findControl<ui::EditBox>(*this, "编辑框1");
    buzzButton = ui::findControl<ui::Button>(*this, "按钮2");
    connectButton = ui::findControl<ui::Button>(*this, "按钮1");

    noticeLabel->setWordWrap(true);   // drawn from the top, breaking at CR LF too
    buzzButton->setDefaultPush(true);
    buzzButton->setDisabledState(true);

    client = new ClientEndpoint(this);
    ui::setFormName(client, "客户1");

    // With this set, Enter clicks 按钮2, which was made the default push button above, even while
    // focus is in another control such as the name box.
    setEnterClicksDefault(true);
}

}  // namespace buzzer
