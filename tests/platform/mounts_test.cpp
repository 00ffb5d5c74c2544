// Mounts: lines of /proc/self/mountinfo read field by field, the mount of a path, and the types and options known
// to keep locks on one machine.
#include "platform/mounts.h"

#include <gtest/gtest.h>

namespace {

TEST(MountInfo, FieldsOfALineWithOptionalFieldsAndEscapedBlanks) {
  MountEntry e;
  ASSERT_TRUE(ParseMountInfoLine(
      "48 28 0:41 / /srv/bbs\\040sem rw,relatime shared:5 master:1 - fuse.sshfs bbs@host:/sem rw,user_id=0", &e));
  EXPECT_EQ(e.MountPoint, "/srv/bbs sem");
  EXPECT_EQ(e.Type, "fuse.sshfs");
  EXPECT_EQ(e.Source, "bbs@host:/sem");
  EXPECT_EQ(e.Options, "rw,relatime,rw,user_id=0");
}

TEST(MountInfo, LinesThatAreNoMountsAreRefused) {
  MountEntry e;
  for (const char* bad : {"", "48 28 0:41 / /mnt rw", "48 28 0:41 / /mnt rw shared:5", "1 2 3 4 relative rw - ext4 x y",
                          "48 28 0:41 / /mnt rw -"})
    EXPECT_FALSE(ParseMountInfoLine(bad, &e)) << bad;
}

TEST(MountInfo, TheRootOfThisProcessIsOnAMount) {
  MountEntry e;
  ASSERT_TRUE(MountOfPath("/", &e));
  EXPECT_EQ(e.MountPoint, "/");
  EXPECT_FALSE(MountOfPath("/no/such/path/here", &e));
}

struct LocalLocksCase {
  const char* name;
  const char* type;
  const char* options;
  bool local;
};

class LocalLocksTest : public ::testing::TestWithParam<LocalLocksCase> {};

TEST_P(LocalLocksTest, KnownTypesAndOptions) {
  MountEntry e;
  e.Type = GetParam().type;
  e.Options = GetParam().options;
  const std::string why = LocksStayLocalBecause(e);
  EXPECT_EQ(!why.empty(), GetParam().local) << why;
  if (!why.empty()) {
    EXPECT_EQ(why.rfind(GetParam().type, 0), 0u) << "the reason names the type: " << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalLocksTest,
                         ::testing::Values(LocalLocksCase{"Ext4", "ext4", "rw,relatime", false},
                                           LocalLocksCase{"Sshfs", "fuse.sshfs", "rw", true},
                                           LocalLocksCase{"Rclone", "fuse.rclone", "rw", true},
                                           LocalLocksCase{"GlusterfsPassesLocksOn", "fuse.glusterfs", "rw", false},
                                           LocalLocksCase{"NfsWithLocks", "nfs4", "rw,vers=4.2,local_lock=none", false},
                                           LocalLocksCase{"NfsNolock", "nfs", "rw,vers=3,nolock,local_lock=all", true},
                                           LocalLocksCase{"NfsLocalPosixLocks", "nfs4", "rw,local_lock=posix", true},
                                           LocalLocksCase{"NfsOptionNamesAreWhole", "nfs", "rw,nolockd", false},
                                           LocalLocksCase{"CifsNobrl", "cifs", "rw,nobrl", true},
                                           LocalLocksCase{"CifsWithLocks", "cifs", "rw", false}),
                         [](const ::testing::TestParamInfo<LocalLocksCase>& p) { return std::string(p.param.name); });

} // namespace
