/*
 * Turns the arguments into a MountCommand in one pass from left to right, which ends after the
 * first argument with a mistake, then checks the plain words and the password switches against
 * each other. Lists given with -o are split at their commas: cache= and decoders= set the mount's
 * own limits, the rest is kept for FUSE. Nothing is printed here; a mistake comes back as text in
 * Error, help and version as flags that skip the final checks.
 */
#include "mount/MountCommand.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "api/zoq.h"

namespace {

constexpr std::string_view kPasswordSwitch = "--password=";
constexpr std::string_view kPasswordFileSwitch = "--password-file=";

// A whole number from `low` to `high`, or false.
bool ReadCount(std::string_view text, unsigned long low, unsigned long high, unsigned long& value) {
  // from_chars stops at the first character that is no digit, so the check of `end` is what
  // refuses "12MB". A number too large for the type is refused through the error code.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// The options of one -o list: FUSE's are kept, the mount's own are read.
void ReadOptionList(std::string_view list, MountCommand& command) {
  std::string option;
  // Handles the option gathered so far and empties it for the next. `text` is a view of `option`,
  // so the clearing has to come last. Empty pieces, as in "a,,b", are passed over.
  const auto take = [&] {
    const std::string_view text = option;
    unsigned long value = 0;
    if (text.substr(0, 6) == "cache=") {
      // The number counts MB: cache=64 gives 64 << 20 = 67108864 bytes.
      if (ReadCount(text.substr(6), 1, 1u << 20, value))
        command.Limits.CacheBytes = std::size_t{value} << 20;
      else
        command.Error = "-o cache needs a number of MB from 1 up: '" + option + "'";
    } else if (text.substr(0, 9) == "decoders=") {
      if (ReadCount(text.substr(9), 1, 1024, value))
        command.Limits.Decoders = static_cast<unsigned>(value);
      else
        command.Error = "-o decoders needs a number from 1 to 1024: '" + option + "'";
    } else if (!text.empty()) {
      command.FuseOptions.push_back(option);
    }
    option.clear();
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A backslash is copied together with the character after it, so an escaped comma does not
    // split: "fsname=a\,b,ro" gives "fsname=a\,b" and "ro". A backslash that ends the list is
    // copied like other characters.
    if (list[i] == '\\' && i + 1 < list.size()) {
      option += list[i];
      option += list[++i];
    } else if (list[i] == ',') {
      take();
    } else {
      option += list[i];
    }
  }
  // The last option has no comma after it to hand it over.
  take();
}

}  // namespace

MountCommand ReadMountCommand(std::span<char*> args) {
  MountCommand command;
  std::vector<std::string> words;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size() && command.Error.empty(); ++i) {
    char* arg = args[i];
    const std::string_view word = arg;
    // An empty argument and a lone "-" count as plain words, as does everything after "--", so a
    // name may begin with a dash there.
    if (optionsEnd || word.empty() || word[0] != '-' || word == "-") {
      words.emplace_back(word);
    } else if (word == "--") {
      optionsEnd = true;
    } else if (word == "-h" || word == "--help") {
      command.Help = true;
    } else if (word == "-V" || word == "--version") {
      command.Version = true;
    } else if (word == "-f") {
      command.Foreground = true;
    } else if (word == "-d") {
      command.Debug = true;
      command.Foreground = true;
    } else if (word == "-o") {
      if (i + 1 == args.size())
        command.Error = "-o needs a list of mount options";
      else
        ReadOptionList(args[++i], command);
    } else if (word.substr(0, 2) == "-o") {
      // The list may be joined to its switch, as in "-ocache=64"; a bare "-o" was met above and
      // takes the next argument.
      ReadOptionList(word.substr(2), command);
    } else if (word.substr(0, kPasswordSwitch.size()) == kPasswordSwitch) {
      // Noted apart from the text, so that an empty "--password=" still conflicts with
      // --password-file.
      command.HasPassword = true;
      command.Password = word.substr(kPasswordSwitch.size());
      // `word` views these same bytes, so the password has to be copied out first. The length
      // stays as it was: "--password=abc" becomes "--password=xxx".
      std::memset(arg + kPasswordSwitch.size(), 'x', command.Password.size());
    } else if (word.substr(0, kPasswordFileSwitch.size()) == kPasswordFileSwitch) {
      command.PasswordFile = word.substr(kPasswordFileSwitch.size());
      if (command.PasswordFile.empty()) command.Error = "--password-file needs a file name ('-' for standard input)";
    } else {
      command.Error = "unknown option '" + std::string(word) + "'";
    }
  }
  // Help and version are valid without an archive or a mount point, so the words are not counted
  // for them.
  if (!command.Error.empty() || command.Help || command.Version) return command;
  if (command.HasPassword && !command.PasswordFile.empty())
    command.Error = "--password and --password-file exclude each other";
  else if (words.size() < 2)
    command.Error = words.empty() ? "no archive and no mount point given" : "no mount point given";
  else if (words.size() > 2)
    command.Error = "one archive and one mount point only: '" + words[2] + "'";
  else {
    command.Archive = words[0];
    command.Mountpoint = words[1];
  }
  return command;
}

std::string MountUsage() {
  return "Usage: zoqmount [OPTION]... ARCHIVE MOUNTPOINT\n"
         "Shows the items of the .ZOQ archive ARCHIVE as read-only files below the\n"
         "directory MOUNTPOINT. zoqmount returns once the mount is ready and serves it\n"
         "in the background; 'fusermount3 -u MOUNTPOINT' ends it.\n"
         "\n"
         "  --password=PW         un-garble the garbled items with PW (other users may\n"
         "                        see it in the process list: use --password-file)\n"
         "  --password-file=FILE  the password is the first line of FILE\n"
         "                        ('-': of standard input)\n"
         "  -f                    stay in the foreground\n"
         "  -d                    stay in the foreground and show every request\n"
         "  -o OPTION[,OPTION...] mount options: FUSE's (allow_other, max_threads=N, ...),\n"
         "                        cache=MB (items and checkpoints kept, default 128),\n"
         "                        decoders=N (decoders alive at once, default 8)\n"
         "  -h, --help            show this help\n"
         "  -V, --version         show the version\n"
         "\n"
         "Exit status: 0 mounted, 1 command line or password file, 3 mount failed,\n"
         "4 damaged item header, 5 archive cannot be opened, 7 not an archive.\n";
}

std::string MountVersion() { return std::string("zoqmount ") + zoq_version() + "\n"; }
