// zoqmount's command line: what each form sets, which mistakes it names, and
// the password taken out of the process's arguments once read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mount/MountCommand.h"

namespace {

// argv[1..] as the program gets it: writable strings.
struct Args {
  // Pointers refer to the characters held in Words, so a copy of an Args would still point into
  // the original's strings; keep the object alive while its pointers are in use.
  explicit Args(std::vector<std::string> words) : Words(std::move(words)) {
    // Taken only after the move into Words, which does not grow again, so no string moves away
    // from under its pointer.
    for (std::string& w : Words) Pointers.push_back(w.data());
  }
  std::vector<std::string> Words;
  std::vector<char*> Pointers;
};

// args is gone once this returns, while the tests look at the result afterwards: a MountCommand
// must not point into the argument strings.
MountCommand Read(std::vector<std::string> words) {
  Args args(std::move(words));
  return ReadMountCommand(args.Pointers);
}

TEST(MountCommand, TheUsualForms) {
  const MountCommand plain = Read({"arc.ZOQ", "mnt"});
  EXPECT_EQ(plain.Error, "");
  EXPECT_EQ(plain.Archive, "arc.ZOQ");
  EXPECT_EQ(plain.Mountpoint, "mnt");
  EXPECT_FALSE(plain.Foreground);
  EXPECT_FALSE(plain.HasPassword);
  EXPECT_TRUE(plain.FuseOptions.empty());
  EXPECT_EQ(plain.Limits.CacheBytes, MountLimits{}.CacheBytes);

  // A comma in the password splits nothing, but in an -o list it does unless a backslash stands
  // before it. cache and decoders are taken out for the mount's own limits; what is left of both
  // lists goes to FuseOptions in order, backslash included.
  const MountCommand all = Read({"-f", "--password=se,cret", "-o", "allow_other,cache=64,fsname=a\\,b", "arc",
                                 "-odecoders=3,max_threads=4", "mnt"});
  EXPECT_EQ(all.Error, "");
  EXPECT_TRUE(all.Foreground);
  EXPECT_TRUE(all.HasPassword);
  EXPECT_EQ(all.Password, "se,cret");
  EXPECT_EQ(all.FuseOptions, (std::vector<std::string>{"allow_other", "fsname=a\\,b", "max_threads=4"}));
  // The option counts in MB: 64 << 20 is 67108864 bytes.
  EXPECT_EQ(all.Limits.CacheBytes, std::size_t{64} << 20);
  EXPECT_EQ(all.Limits.Decoders, 3u);
  EXPECT_EQ(all.Archive, "arc");
  EXPECT_EQ(all.Mountpoint, "mnt");

  // -d alone has to set Foreground as well, as no -f is given here.
  const MountCommand debug = Read({"-d", "--password-file=-", "--", "-arc", "mnt"});
  EXPECT_EQ(debug.Error, "");
  EXPECT_TRUE(debug.Debug);
  EXPECT_TRUE(debug.Foreground);
  EXPECT_EQ(debug.PasswordFile, "-");
  EXPECT_EQ(debug.Archive, "-arc") << "after -- a word is a name";

  EXPECT_TRUE(Read({"--help", "-x"}).Help) << "help wins over the rest of the line";
  EXPECT_TRUE(Read({"-V"}).Version);
  EXPECT_TRUE(Read({"-h"}).Help);
}

struct MistakeCase {
  std::vector<std::string> Words;
  // Compared as a whole, so a change to a message's wording has to be made here too.
  const char* Error;
};

class MountCommandMistake : public ::testing::TestWithParam<MistakeCase> {};

TEST_P(MountCommandMistake, IsNamed) { EXPECT_EQ(Read(GetParam().Words).Error, GetParam().Error); }

// A number must fill its whole value, hence the row with 12k. The password is taken only after
// '=', never from the next word.
INSTANTIATE_TEST_SUITE_P(
    Lines, MountCommandMistake,
    ::testing::Values(
        MistakeCase{{}, "no archive and no mount point given"}, MistakeCase{{"arc"}, "no mount point given"},
        MistakeCase{{"arc", "mnt", "more"}, "one archive and one mount point only: 'more'"},
        MistakeCase{{"-x", "arc", "mnt"}, "unknown option '-x'"},
        MistakeCase{{"--password", "pw", "arc", "mnt"}, "unknown option '--password'"},
        MistakeCase{{"arc", "mnt", "-o"}, "-o needs a list of mount options"},
        MistakeCase{{"-o", "cache=0", "arc", "mnt"}, "-o cache needs a number of MB from 1 up: 'cache=0'"},
        MistakeCase{{"-o", "cache=12k", "arc", "mnt"}, "-o cache needs a number of MB from 1 up: 'cache=12k'"},
        MistakeCase{{"-odecoders=", "arc", "mnt"}, "-o decoders needs a number from 1 to 1024: 'decoders='"},
        MistakeCase{{"--password-file=", "arc", "mnt"}, "--password-file needs a file name ('-' for standard input)"},
        MistakeCase{{"--password=a", "--password-file=f", "arc", "mnt"},
                    "--password and --password-file exclude each other"}));

// Uses Args directly, not Read, because the strings must still exist after the call to be looked
// at.
TEST(MountCommand, ThePasswordLeavesTheArguments) {
  Args args({"--password=TopSecret", "arc", "mnt"});
  const MountCommand command = ReadMountCommand(args.Pointers);
  EXPECT_EQ(command.Password, "TopSecret");
  // TopSecret has nine characters and nine x stand in their place: the argument keeps its length
  // and its option name.
  EXPECT_EQ(std::string(args.Pointers[0]), "--password=xxxxxxxxx");
}

}  // namespace
