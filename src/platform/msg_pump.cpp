#include "platform/msg_pump.h"

#include "host/window.h"
#include "platform/app_state.h"
#include "platform/keyboard.h"
#include "platform/services.h"

void timerInstall() { timerServices.msgPump.set(msgPump); }

void msgPump() {
    host::Message message;
    for (;;) {
        if (!host::peekMessage(message, MainWindow)) {
            if (QuitCount != 0) appEnd();
            return;
        }
        // A close seen earlier ends the program before anything else is handled.
        if (QuitCount != 0 || message.message == host::kMsgQuit) appEnd();
        if (keyNeedsTranslate(message)) host::translateMessage(message);
        host::dispatchMessage(message);
    }
}
