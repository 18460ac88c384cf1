// The connect button and the loss of the connection: reaching the console,
// reporting the contestant's name, and saying so in the main window's title.
//
// Internal to buzzer/: used by its own files and tests only.
#pragma once

namespace buzzer {

class MainForm;

namespace connection {

enum class Attempt { NameRefused, Connected, Failed };

// Click on 按钮1: refuse an empty name and "Tovin01", connect 客户1 to the
// trimmed address on `port`, report the untrimmed name, unlock buzzing.
Attempt connectAndRegister(MainForm& main, int port);

// ConnectionBroken of 客户1: the title says so, 按钮2 locks (a buzz would
// reach nobody) and 按钮1 reconnects.
void connectionLost(MainForm& main);

}  // namespace connection

}  // namespace buzzer
