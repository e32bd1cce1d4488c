#include "door/web/web_command.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "door/attach/console_access.h"
#include "door/attach/console_connect.h"
#include "door/attach/console_dir.h"
#include "door/attach/web_link.h"
#include "door/bbs/kit_settings.h"
#include "door/web/paired_browsers.h"
#include "door/web/web_server.h"
#include "door/web/web_token.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/decimal.h"
#include "platform/error_line.h"
#include "platform/executable.h"
#include "platform/program_end.h"

#ifndef KONVERSO_WEB_ASSETS
#define KONVERSO_WEB_ASSETS "/usr/share/konverso/web"
#endif

namespace web {
namespace {

constexpr const char* kUsage =
    "usage: konverso --web [ADDR:]PORT [--home DIR] [--new-token]\n"
    "       konverso --web --pair [NAME] | --list-browsers | --forget NAME\n"
    "                [--home DIR]";

struct Options {
  std::string address = "127.0.0.1";
  int port = -1;
  std::string home;
  bool new_token = false;
  // The paired browsers: one of these instead of a port.
  bool pair = false, list = false, forget = false;
  std::string name;  // to pair as or forget
};

constexpr const char* kWants =
    "--web wants [ADDR:]PORT, a numeric address and a port from 0 to 65535";

void Say(const std::string& line) { platform::PrintErrorLine("konverso", line); }

// "PORT", "ADDR:PORT" or "[ADDR6]:PORT", with a numeric address.
bool ParseListen(const std::string& text, Options* o) {
  std::string address = o->address, port = text;
  if (text.starts_with('[')) {
    const size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    // For "[::1]:80" the "]:" is at 4, so the address is the 3 characters from 1 and the port
    // starts at 6.
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    // The last colon splits, so "::1:8080" without brackets gives "::1" and "8080", while a bare
    // "::1" gives the address ":" and is refused below.
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // Sixteen bytes hold an IPv6 address, the larger of the two; only the result of the conversion
  // matters. Host names fail here, as nothing is looked up.
  unsigned char bytes[16];
  const bool numeric = ::inet_pton(AF_INET, address.c_str(), bytes) == 1 ||
                       ::inet_pton(AF_INET6, address.c_str(), bytes) == 1;
  if (!numeric || !platform::ParseDecimal(port, 0, 65535, &o->port)) return false;
  o->address = address;
  return true;
}

// A wrong command line throws ProgramEnd in the door's own words.
Options Parse(int argc, char** argv) {
  platform::OptionReader args(argc, argv, kUsage);
  Options o;
  while (args.More()) {
    const std::string a = args.Next();
    if (a == "--web") {
      // Without a port only for what manages the paired browsers.
      if (!args.ValueFollows()) continue;
      const std::string listen = args.Next();
      if (!ParseListen(listen, &o)) args.Bad(std::string(kWants) + ", not \"" + listen + "\"");
    } else if (a == "--pair" || a == "--forget") {
      (a == "--pair" ? o.pair : o.forget) = true;
      if (a == "--forget" || args.ValueFollows()) {
        o.name = args.Value(a);
        if (!kit::IsBrowserName(o.name))
          args.Bad(a + " wants a browser's name: 1 to 32 letters, digits, _ or -");
      }
    } else if (a == "--list-browsers") {
      o.list = true;
    } else if (a == "--new-token") {
      o.new_token = true;
    } else if (a == "--home") {
      o.home = args.Value(a);
      if (o.home.empty()) args.Bad("--home wants a directory");
    } else if (a.size() > 1 && a[0] == '-') {
      args.Unknown(a);
    } else {
      args.Bad("with --web, " + a + " is not understood");
    }
  }
  const int actions = o.pair + o.list + o.forget;
  if (actions > 1) args.Bad("--pair, --list-browsers and --forget go one at a time");
  if (actions == 0 && o.port < 0) args.Bad(kWants);
  if (actions == 1 && (o.port >= 0 || o.new_token))
    args.Bad(
        "--pair, --list-browsers and --forget talk to the web console's files; they take "
        "no port and no --new-token");
  return o;
}

// Goes by the text alone and decides only whether the warning about missing TLS is printed.
bool IsLoopback(const std::string& address) {
  return address.starts_with("127.") || address == "::1";
}

// The page beside the program (a build), else where it was installed;
// empty with *error when there is none.
std::string AssetDir(std::string* error) {
  const std::string exe = platform::ExecutableDir();
  const std::vector<std::string> dirs = {exe + "web", exe + "../share/konverso/web",
                                         KONVERSO_WEB_ASSETS};
  for (const std::string& dir : dirs) {
    struct stat st;
    if (::stat((dir + "/index.html").c_str(), &st) == 0) return dir;
  }
  *error = "the web console's page is not installed (it is not in " + dirs[0] + ", " + dirs[1] +
           " or " + dirs[2] +
           "): build konverso where npm is installed (./run deps installs it; the page's "
           "xterm.js comes from the npm registry), or install the konverso package, which "
           "ships the page";
  return "";
}

// The address the sysop opens, without the token.
std::string BaseUrl(const Options& o, const kit::KitSettings& settings, int port) {
  // A configured URL is used as it stands, scheme, host and port included.
  if (!settings.web_url.empty()) return settings.web_url;
  std::string host = o.address;
  // A wildcard address can't be opened in a browser, so the machine's name stands in for it.
  if (host == "0.0.0.0" || host == "::") {
    char name[256] = "";
    // One byte less than the buffer keeps the last zero in place even when a long name is cut off.
    host = ::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' ? name : "localhost";
  } else if (host.find(':') != std::string::npos) {
    host = "[" + host + "]";
  }
  return std::string(settings.web_cert.empty() ? "http" : "https") + "://" + host + ":" +
         std::to_string(port) + "/";
}

// --pair, --list-browsers, --forget: the web console's files, beside it.
int ManageBrowsers(const Options& o, const std::string& console_dir,
                   const std::string& browsers_file, int login_days) {
  std::string error;
  if (o.pair) {
    const std::string link = kit::WebConsoleLink(console_dir, 0, o.name);
    if (link.empty()) {
      Say("no web console runs for " + console_dir +
          " (or its link file is not yours): start "
          "konverso --web PORT first");
      return 1;
    }
    // For the owner who asked, as the link at the start.
    std::printf("%s\n", link.c_str());
    Say("the link opens once, within " + std::to_string(kit::kLinkCodeSeconds / 60) +
        " minutes; the browser that opens it is paired" +
        (o.name.empty() ? "" : " as \"" + o.name + "\""));
    return 0;
  }
  if (o.forget) {
    if (!ForgetBrowser(browsers_file, o.name, &error)) {
      Say(error);
      return 1;
    }
    Say("the browser \"" + o.name + "\" is forgotten: it opens nothing from now on");
    return 0;
  }
  std::vector<PairedBrowser> browsers;
  if (!ListBrowsers(browsers_file, &browsers, &error)) {
    Say(error);
    return 1;
  }
  if (browsers.empty()) std::printf("no browser is paired\n");
  auto when = [](int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[32] = "";
    if (::localtime_r(&t, &local) != nullptr)
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text);
  };
  const int64_t now = platform::UnixSeconds(platform::SystemClock().Now());
  for (const PairedBrowser& b : browsers) {
    const bool expired = now - b.seen >= static_cast<int64_t>(login_days) * 86400;
    std::printf("%-32s paired %s, last seen %s%s\n", b.name.c_str(), when(b.paired).c_str(),
                when(b.seen).c_str(), expired ? " (expired: pair it again)" : "");
  }
  return 0;
}

volatile std::sig_atomic_t g_stop = 0;
Server* g_server = nullptr;

void OnSignal(int) {
  // The flag is set before the wake-up, so a loop that wakes finds it already set.
  g_stop = 1;
  if (g_server != nullptr) g_server->Wake();
}

}  // namespace

bool IsWebCommand(int argc, char** argv) { return platform::HasArgument(argc, argv, "--web"); }

int RunWebCommand(int argc, char** argv) {
  Options o;
  try {
    o = Parse(argc, argv);
  } catch (const platform::ProgramEnd& e) {
    Say(e.what());
    return e.exit_code();
  }
  std::string console_dir, error;
  uid_t doors_user = 0;
  if (!kit::FindConsoleDirOrSay(o.home, &console_dir, &doors_user)) return 1;
  const std::string asset_dir = AssetDir(&error);
  if (asset_dir.empty()) {
    Say(error);
    return 1;
  }
  const std::string program_dir = kit::ProgramDir(o.home);
  std::vector<std::string> ignored;
  const kit::KitSettings settings = kit::ReadSettings(program_dir, &ignored);
  if (settings.web_cert.empty() != settings.web_key.empty()) {
    Say("RADU.INI [web] cert and key go together: set both for TLS, or neither");
    return 1;
  }
  // Made as the door makes it, when the web console starts first.
  std::vector<std::string> access_warnings;
  const kit::ConsoleAccess access =
      kit::ResolveConsoleAccess(settings, ::geteuid(), &access_warnings);
  struct stat st;
  if (::stat(console_dir.c_str(), &st) != 0 &&
      !kit::PrepareConsoleDir(console_dir, access, &error)) {
    Say(error);
    return 1;
  }
  // The secrets are kept where the console directory's fate (made anew by
  // a door, cleaned by a sysop, under /run) cannot take them.
  const std::string token_file =
      settings.web_token_file.empty() ? program_dir + "web.token" : settings.web_token_file;
  if (settings.web_token_file.empty() && !MoveFromConsoleDir(console_dir, token_file, &error)) {
    Say(error);
    return 1;
  }
  const std::string browsers_file = BrowsersPath(token_file);
  if (o.pair || o.list || o.forget)
    return ManageBrowsers(o, console_dir, browsers_file, settings.web_login_days);
  std::string token;
  bool made = false;
  if (!LoadToken(token_file, o.new_token, &token, &made, &error)) {
    Say(error);
    return 1;
  }
  // A new token ends every pairing: the hashes were keyed with the old one.
  if (made && !ForgetAllBrowsers(browsers_file, &error)) {
    Say(error);
    return 1;
  }
  // And every link: their codes were made with the old link key.
  const std::string key_file = BesideToken(token_file, "web.key");
  std::string link_key;
  bool key_made = false;
  if (!LoadSecret(key_file, "link key", made, &link_key, &key_made, &error)) {
    Say(error);
    return 1;
  }
  if (made && o.new_token)
    Say("a new token in " + token_file +
        "; every paired browser is forgotten, every link opens "
        "nothing");

  ServerConfig config;
  config.address = o.address;
  config.port = o.port;
  config.console_dir = console_dir;
  config.doors_user = doors_user;
  config.program_dir = program_dir;
  config.token = token;
  config.browsers_file = browsers_file;
  config.link_key = link_key;
  config.spent_file = BesideToken(token_file, "web.spent");
  config.login_seconds = static_cast<int64_t>(settings.web_login_days) * 86400;
  config.cert = settings.web_cert;
  config.key = settings.web_key;
  config.public_url = settings.web_url;
  config.asset_dir = asset_dir;
  config.texts_file = settings.texts_file;
  config.system_log = settings.system_log;
  config.messages_file = settings.messages_file;
  config.node = settings.node;
  // As many connections as the system lets it have (up to a number whose
  // tables stay small): the server keeps them below that.
  constexpr rlim_t kEnoughFiles = 65536;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < kEnoughFiles &&
      files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min(files.rlim_max, kEnoughFiles);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  Server server;
  if (!server.Start(config, &error)) {
    Say(error);
    return 1;
  }
  if (!IsLoopback(o.address) && settings.web_cert.empty())
    Say("warning: listening on " + o.address +
        " without TLS: the codes, the credentials and the chat cross the network in the clear; "
        "set RADU.INI [web] cert and key, or listen on 127.0.0.1 behind a proxy that speaks TLS");
  const std::string base = BaseUrl(o, settings, server.port());
  const std::string code =
      kit::MakeLinkCode(link_key, platform::UnixSeconds(platform::SystemClock().Now()), "");
  platform::UniqueFd link = kit::PublishWebLink(console_dir, base, link_key, &error);
  if (!link.valid()) Say("no link for the page alert: " + error);
  // For the owner who started it: a code that pairs one browser, once.
  std::printf("konverso: web console for %s on %s\n%s?code=%s\n", console_dir.c_str(), base.c_str(),
              base.c_str(), code.c_str());
  std::printf(
      "konverso: the link pairs one browser, once, within %d minutes; konverso --web "
      "--pair [NAME]%s makes another\n",
      static_cast<int>(kit::kLinkCodeSeconds / 60),
      o.home.empty() ? "" : (" --home " + o.home).c_str());
  std::fflush(stdout);

  // The console directory removed and made anew (a door makes it when it
  // is gone, a sysop may clean it): the alert's link file goes back in,
  // tried each second until it is, and said once for each time it fails.
  const bool keep = link.valid();
  bool failed = false;
  server.EverySecond([&] {
    if (!keep || kit::WebLinkInPlace(console_dir, link.get())) return;
    struct stat dir_st;
    if (::stat(console_dir.c_str(), &dir_st) != 0) return;  // until it is there again
    std::string why;
    std::vector<std::string> unused;
    platform::UniqueFd again;
    if (kit::PrepareConsoleDir(console_dir, access, &why, &unused))
      again = kit::PublishWebLink(console_dir, base, link_key, &why);
    if (again.valid()) {
      link = std::move(again);
      failed = false;
      Say("the console directory " + console_dir + " was made anew; the link file is in it again");
    } else if (!failed) {
      failed = true;
      Say("no link for the page alert in " + console_dir + " for now: " + why);
    }
  });

  g_server = &server;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  server.Run(&g_stop);
  g_server = nullptr;
  // Only its own: another web console may have its link there now.
  if (kit::WebLinkInPlace(console_dir, link.get())) ::unlink(kit::WebLinkPath(console_dir).c_str());
  Say("web console ended");
  return 0;
}

}  // namespace web
