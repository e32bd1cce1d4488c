// `konverso --web [ADDR:]PORT`: the sysop's console in a browser, a program
// of its own beside the doors (web_server.h).
#pragma once

namespace web {

bool IsWebCommand(int argc, char** argv);
int RunWebCommand(int argc, char** argv);

}  // namespace web
