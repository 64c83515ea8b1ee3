// Exercises the file services of whichever platform backend it is linked
// with, in the (empty) current directory, and prints one
// line per result. Built for both backends, its two outputs must equal the
// committed expectation, so the backends cannot drift apart unnoticed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exceptions.h"
#include "platform/MaskList.h"
#include "platform/Console.h"
#include "platform/DirectoryListing.h"
#include "platform/DirectoryScanner.h"
#include "platform/File.h"
#include "platform/FileTime.h"

namespace {

// The explicit length is needed because a string_view need not end in a null character. A bool
// result widens to 0 or 1.
void Say(std::string_view what, long long value) {
  std::printf("%.*s = %lld\n", static_cast<int>(what.size()), what.data(), value);
}

void SayText(std::string_view what, std::string_view text) {
  std::printf("%.*s = [%.*s]\n", static_cast<int>(what.size()), what.data(), static_cast<int>(text.size()),
              text.data());
}

// The span points into the text without copying it, so the text must outlive the call that uses
// the span.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The open file's length; -1 when the File cannot tell.
long long LengthOf(const File& file) {
  std::uint64_t length = 0;
  return file.GetLength(length) ? static_cast<long long>(length) : -1;
}

// Truncate drops any earlier contents, so a name can be reused with a shorter text. A failed open
// surfaces as an exception, not as false, and Close runs only after a successful Write.
bool WriteWhole(std::string_view name, std::string_view text) {
  File file;
  file.OpenWrite(name, File::WriteMode::Truncate);
  return file.Write(Bytes(text)) && file.Close();
}

// A failed open or read comes back as a marker in angle brackets, so it shows up in the printed
// line instead of ending the probe.
std::string ReadWhole(std::string_view name) {
  File file;
  if (!file.OpenRead(name)) return "<cannot open>";
  std::string text(static_cast<std::size_t>(LengthOf(file)), '\0');
  if (!file.Read({reinterpret_cast<std::uint8_t*>(text.data()), text.size()})) return "<short>";
  return text;
}

// The result points into `entries` and dies when that vector is filled again; look the name up
// anew after each ListDirectory. The comparison is case-sensitive, and a missing name gives
// nullptr.
const DirectoryEntry* FindEntry(const std::vector<DirectoryEntry>& entries, std::string_view name) {
  for (const DirectoryEntry& e : entries)
    if (e.Name == name) return &e;
  return nullptr;
}

// The blocks build on each other through DATA.BIN, each scope ending its File before the next one
// opens the name. DATA.BIN and SUB are left behind on purpose: ProbeFunctions uses both.
void ProbeFile() {
  File empty;
  Say("empty.Close", empty.Close());
  Say("empty.length", LengthOf(empty));
  Say("empty.Seek", empty.Seek(0));
  File missing;
  Say("missing.OpenRead", missing.OpenRead("NOSUCH.BIN"));
  Say("missing.IsOpen", missing.IsOpen());
  std::uint8_t byte[1];
  Say("missing.Read", missing.Read(byte));
  Say("missing.Close", missing.Close());

  {
    File out;
    Say("OpenWrite new", out.OpenWrite("DATA.BIN"));
    Say("Write", out.Write(Bytes("hello world")));
    Say("length", LengthOf(out));
    Say("TruncateAt 5", out.TruncateAt(5));
    Say("length after cut", LengthOf(out));
    Say("Write after cut", out.Write(Bytes("!")));
    std::uint64_t length = 0;
    Say("GetLength ok", out.GetLength(length));
    Say("GetLength", static_cast<long long>(length));
    Say("Close", out.Close());
    Say("Close again", out.Close());
  }
  SayText("contents", ReadWhole("DATA.BIN"));
  {
    File keep;
    // Opened without Truncate, unlike the next block: two bytes go over the start, and reading the
    // file back shows what became of the rest.
    keep.OpenWrite("DATA.BIN");
    Say("keep.Write", keep.Write(Bytes("HE")));
  }
  SayText("kept tail", ReadWhole("DATA.BIN"));
  {
    File cut;
    cut.OpenWrite("DATA.BIN", File::WriteMode::Truncate);
    Say("truncated length", LengthOf(cut));
    // Each digit equals its own offset, so a read shows where it began: four bytes from offset 3
    // are 3456. That leaves only three bytes, 789, for the eight-byte read further down.
    cut.Write(Bytes("0123456789"));
  }
  File in;
  Say("OpenRead", in.OpenRead("DATA.BIN"));
  std::uint8_t four[4];
  Say("Seek 3", in.Seek(3));
  Say("Read 4", in.Read(four));
  SayText("read", std::string_view(reinterpret_cast<char*>(four), 4));
  std::uint8_t many[8];
  Say("Read past end", in.Read(many));
  File second;
  Say("second OpenRead while held", second.OpenRead("DATA.BIN"));
  // `in` still holds DATA.BIN here, so this tries a writer against an open reader. Exactly one
  // line is printed either way: the value 1 if the open succeeds, the message if it throws.
  try {
    File writer;
    writer.OpenWrite("DATA.BIN");
    Say("OpenWrite while held", 1);
  } catch (const TTMyExceptionMessage& e) {
    SayText("OpenWrite while held throws", e.Message);
  }
  in.Close();
  Say("second OpenRead after close", second.OpenRead("DATA.BIN"));
  second.Close();

  {
    // Positions from 2 GB up are unsigned 32-bit values, not negative
    // distances; the file stays sparse.
    File big;
    big.OpenWrite("BIG.BIN");
    // 0x80000000 is 2147483648, one more than a signed 32-bit integer can hold. One byte written
    // there makes the length 2147483649, and cutting at the same position brings it back to
    // 2147483648.
    Say("Seek past 2 GB", big.Seek(0x80000000u));
    Say("Write past 2 GB", big.Write(Bytes("x")));
    Say("length past 2 GB", LengthOf(big));
    Say("TruncateAt past 2 GB", big.TruncateAt(0x80000000u));
    Say("length after cut past 2 GB", LengthOf(big));
    Say("TruncateAt 0", big.TruncateAt(0));
    big.Close();
    RemoveFile("BIG.BIN");
  }

  Say("CreateDirectory", CreateDirectory("SUB"));
  Say("CreateDirectory again", CreateDirectory("SUB"));
  try {
    File dir;
    dir.OpenWrite("SUB");
    Say("OpenWrite on directory", 1);
  } catch (const TTMyExceptionMessage& e) {
    SayText("OpenWrite on directory throws", e.Message);
  }
  File dirRead;
  Say("OpenRead on directory", dirRead.OpenRead("SUB"));
  try {
    File deep;
    // Nothing is printed if this open succeeds, so the absence of the line below is itself a
    // difference in the output.
    deep.OpenWrite("NODIR\\X.BIN");
  } catch (const TTMyExceptionMessage& e) {
    SayText("OpenWrite in missing directory throws", e.Message);
  }
}

// Must run after ProbeFile, whose DATA.BIN serves as the "other file" and whose SUB is the target
// of a rename. Each step also relies on the files the previous ones left.
void ProbeFunctions() {
  WriteWhole("RO.TXT", "read-only");
  Say("SetAttributes read-only", SetAttributes("RO.TXT", kAttributeReadOnly));
  // (Whether a read-only file can be opened for writing depends on who runs
  // the probe: root may, on both systems.)
  Say("RemoveFile read-only", RemoveFile("RO.TXT"));
  Say("FileExists removed", FileExists("RO.TXT"));
  Say("RemoveFile missing", RemoveFile("RO.TXT"));

  // The two files get different texts so that reading the target back tells which of them now
  // bears the name.
  WriteWhole("OLD.TXT", "old");
  WriteWhole("NEW.TXT", "new");
  Say("RenameFile onto existing", RenameFile("NEW.TXT", "OLD.TXT"));
  SayText("replaced", ReadWhole("OLD.TXT"));
  Say("source gone", FileExists("NEW.TXT"));
  WriteWhole("NEW.TXT", "newer");
  SetAttributes("OLD.TXT", kAttributeReadOnly);
  Say("RenameFile onto read-only", RenameFile("NEW.TXT", "OLD.TXT"));
  SayText("replaced read-only", ReadWhole("OLD.TXT"));
  // A rename that fails must not cost the target its contents, so OLD.TXT is read back afterwards.
  Say("RenameFile missing source", RenameFile("NOSUCH.TXT", "OLD.TXT"));
  SayText("target kept", ReadWhole("OLD.TXT"));
  Say("RenameFile into subdirectory", RenameFile("OLD.TXT", "SUB\\MOVED.TXT"));
  SayText("moved", ReadWhole("SUB\\MOVED.TXT"));

  WriteWhole("A.TXT", "a");
  int found = 0;
  // One call proves little about a search that leaves something open each time; over 5000 rounds
  // such a leak could exhaust a limit and pull the total below 5000.
  for (int i = 0; i < 5000; ++i) found += FileExists("*.TXT") ? 1 : 0;
  Say("FileExists *.TXT x5000", found);
  Say("FileExists ?.TXT", FileExists("?.TXT"));
  Say("FileExists Z*", FileExists("Z*"));
  Say("FileExists SUB\\MOVED.TXT", FileExists("SUB\\MOVED.TXT"));
  Say("FileExists SUB\\*.TXT", FileExists("SUB\\*.TXT"));
  Say("FileExists directory", FileExists("SUB"));

  // Covers a path with directories, a bare name, a trailing separator, an empty path and a leading
  // separator.
  for (std::string_view path : {"a\\b\\c.txt", "c.txt", "a\\b\\", "", "\\x"})
    SayText("GetFileNamePart(" + std::string(path) + ")", GetFileNamePart(path));

  FileId one, same, other;
  Say("GetFileIdentity", GetFileIdentity("A.TXT", one));
  Say("GetFileIdentity other spelling", GetFileIdentity("SUB\\..\\A.TXT", same));
  Say("GetFileIdentity other file", GetFileIdentity("DATA.BIN", other));
  Say("GetFileIdentity missing", GetFileIdentity("NOSUCH.TXT", other) ? 1 : 0);
  // Filled again because the failed lookup just above was given the same variable; the comparison
  // below must not depend on what that call left in it.
  GetFileIdentity("DATA.BIN", other);
  Say("same file same id", one == same);
  Say("other file other id", one == other);
  File held;
  held.OpenRead("A.TXT");
  // `same` is compared only if the lookup succeeds. `held` stays open past this line, until A.TXT
  // has been made read-only.
  Say("identity of a held file", GetFileIdentity("A.TXT", same) && same == one);
  {
    // RemoveName removes a name only while it names the file held.
    WriteWhole("GONE.TXT", "g");
    File gone;
    gone.OpenRead("GONE.TXT");
    Say("RemoveName of another file", gone.RemoveName("DATA.BIN"));
    Say("other file kept", FileExists("DATA.BIN"));
    // Opened again so that the second attempt surely starts with GONE.TXT held, whatever the
    // refused name did to the object.
    gone.OpenRead("GONE.TXT");
    Say("RemoveName of the held file", gone.RemoveName("GONE.TXT"));
    Say("held file gone", FileExists("GONE.TXT"));
  }

  {
    // A file made new is held from the start, and its name is its own; a
    // file is removed as left over only once nobody holds it.
    File made;
    Say("CreateNew", made.CreateNew("NEW.$$$"));
    Say("IsNamed of its name", made.IsNamed("NEW.$$$"));
    Say("IsNamed of another file", made.IsNamed("DATA.BIN"));
    Say("RemoveUnheldFile of a held file", RemoveUnheldFile("NEW.$$$"));
    made.Close();
    Say("RemoveUnheldFile of a file nobody holds", RemoveUnheldFile("NEW.$$$"));
    Say("left-over file gone", FileExists("NEW.$$$"));
  }

  WriteWhole("PERM.TXT", "p");
  SetAttributes("A.TXT", kAttributeReadOnly);
  held.Close();
  {
    File perm;
    perm.OpenWrite("PERM.TXT");
    Say("TakePermissionsOf", perm.TakePermissionsOf("A.TXT"));
  }
  std::vector<DirectoryEntry> entries;
  ListDirectory("", entries);
  const DirectoryEntry* perm = FindEntry(entries, "PERM.TXT");
  // A missing entry prints 0 here instead of dereferencing a null pointer.
  Say("copied read-only bit", perm != nullptr && (perm->Attributes & kAttributeReadOnly) != 0);
  RemoveFile("PERM.TXT");
  RemoveFile("A.TXT");
}

void ProbeTimes() {
  // 2001-02-03 04:05:06.7 as a local time; the probe runs with TZ=UTC.
  const FileTime creation = FileTime::FromValue(126256791067000000ull);
  // Ten million units of 100 ns are one second, so the three times lie one second apart and a
  // backend that swaps two of them is noticed.
  const FileTime access = FileTime::FromValue(126256791067000000ull + 10000000ull);
  const FileTime write = FileTime::FromValue(126256791067000000ull + 20000000ull);
  WriteWhole("T.TXT", "times");
  {
    File file;
    file.OpenWrite("T.TXT");
    file.Write(Bytes("T"));
    // Set after the write, since writing later could move the last-write time again. Only the
    // last-write and last-access times are read back below.
    Say("SetTimes", file.SetTimes(creation, access, write));
  }
  std::vector<DirectoryEntry> entries;
  ListDirectory("", entries);
  const DirectoryEntry* t = FindEntry(entries, "T.TXT");
  FileTime local;
  // The listing gives UTC while SetTimes was given local times, so the value is converted before
  // it is compared.
  UtcToLocalFileTime(t->LastWriteTime, local);
  Say("last write set", local == write);
  UtcToLocalFileTime(t->LastAccessTime, local);
  Say("last access set", local == access);
  {
    File file;
    file.OpenWrite("T.TXT");
    Say("SetTimes all zero", file.SetTimes(FileTime{}, FileTime{}, FileTime{}));
  }
  ListDirectory("", entries);
  // The listing above refilled `entries`, so the old pointer can no longer be used.
  t = FindEntry(entries, "T.TXT");
  UtcToLocalFileTime(t->LastWriteTime, local);
  Say("zero leaves last write", local == write);
  // Starts out nonzero so that the zero check proves the function stored a result, not that the
  // variable was zero already.
  FileTime out{1, 1};
  Say("LocalToUtc zero", LocalToUtcFileTime(FileTime{}, out) && IsZeroFileTime(out));
  out = FileTime{1, 1};
  Say("UtcToLocal zero", UtcToLocalFileTime(FileTime{}, out) && IsZeroFileTime(out));
  Say("LocalToUtc UTC identity", LocalToUtcFileTime(write, out) && out == write);

  // Takes in both ends of the 64-bit range and the two values either side of the top bit, where
  // signed and unsigned arithmetic part ways.
  for (std::uint64_t value : {0ull, 1ull, 126256791067000000ull, 125911584000000000ull, 0x7FFFFFFFFFFFFFFFull,
                              0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
    const CalendarTime c = FileTimeToCalendar(FileTime::FromValue(value));
    std::printf("calendar %llu = %u-%u-%u %u:%u:%u\n", static_cast<unsigned long long>(value), c.Year, c.Month, c.Day,
                c.Hour, c.Minute, c.Second);
  }
  RemoveFile("T.TXT");
}

// Entries are printed in the order the backend returns them, so that order is compared too. The
// names make it visible: by byte value Sub2 comes before sub, ignoring case sub comes first.
void ProbeListing() {
  CreateDirectory("TREE");
  CreateDirectory("TREE\\sub");
  CreateDirectory("TREE\\Sub2");
  WriteWhole("TREE\\b", "bb");
  WriteWhole("TREE\\A", "a");
  WriteWhole("TREE\\a_", "aaa");
  WriteWhole("TREE\\C.txt", "");
  WriteWhole("TREE\\sub\\deep.c", "deep");
  WriteWhole("TREE\\Sub2\\z", "z");
  WriteWhole("TREE\\[x]", "bracket");
  std::vector<DirectoryEntry> entries;
  Say("ListDirectory TREE", ListDirectory("TREE", entries));
  for (const DirectoryEntry& e : entries)
    // Directory sizes differ (POSIX reports the directory file's size, Win32
    // 0) and are never used.
    if ((e.Attributes & kAttributeDirectory) != 0)
      std::printf("  %s dir\n", e.Name.c_str());
    else
      std::printf("  %s size=%llu\n", e.Name.c_str(), static_cast<unsigned long long>(e.Size));
  // `entries` still holds the TREE listing when this call is made, so the size printed next shows
  // what a failed listing does to old contents.
  Say("ListDirectory missing", ListDirectory("NODIR", entries));
  Say("entries after failure", static_cast<long long>(entries.size()));

  MaskList masks;
  masks.AddMask("*.*");
  masks.AddExcludedName("TREE\\b");
  // The scan starts in the current directory, not in TREE, so files left by the earlier probes
  // appear in it as well. Leaving another file behind there changes this output.
  DirectoryScanner scanner(masks, true, 0);
  while (scanner.Next() == 0) std::printf("  scan %s size=%u\n", scanner.CurrentPath().c_str(), scanner.GetSize());
  // The loop stopped at the first nonzero result; this asks once more to pin down what an
  // exhausted scanner answers.
  Say("scan after end", scanner.Next());
  // A new scanner is needed because the first has run to its end. The masks are shared, so only
  // the second argument makes the count differ.
  DirectoryScanner flat(masks, false, 0);
  int files = 0;
  while (flat.Next() == 0) ++files;
  Say("flat scan files", files);
}

}  // namespace

// The order of the probes matters, since they share one directory. The exit code is 0 whatever
// values were printed; the verdict comes from comparing the output.
int main() {
  PrepareConsole();
  std::string ascii = "Hello-World_1.TXT";
  ConvertToOem(ascii);
  SayText("ConvertToOem of ASCII", ascii);
  ProbeFile();
  ProbeFunctions();
  ProbeTimes();
  ProbeListing();
  return 0;
}
