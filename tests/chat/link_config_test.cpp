// The IRC link's keys: a file of two links read whole, the defaults, and the lines a sysop can get wrong, each
// named with its line.
#include "chat/link_config.h"

#include "support/fixture.h"

namespace {

class LinkConfigTest : public DoorTest {
 protected:
  bool Read(const std::string& text, LinkConfig* c, std::string* error) {
    WriteFile("Link.CTL", text);
    return ReadLinkConfig("Link.CTL", c, error);
  }
};

TEST_F(LinkConfigTest, TwoLinksWithTheNodesKeysBesideThem) {
  LinkConfig c;
  std::string error;
  ASSERT_TRUE(
      Read("SEMAPHORE /bbs/sem\r\nTOTNODES 8\r\nLOGLEVEL 2\r\nLOG /bbs/natter.log\r\nBBSTYPE DOORSYS\r\n"
           "; the chat's tables 2 and 5 on IRC\r\n"
           "IRCTABLE 2\r\n"
           "ircserver irc.example.net 6697 tls\r\n"
           "IRCCHANNEL #bbs-chat sesame\r\n"
           "IRCNICK NatterXYZ\r\n"
           "IRCTAG XYZ ; the board's short name\r\n"
           "IRCPASSWORD s;cret\r\n"
           "IRCSASL natter hunter2\r\n"
           "IRCCAFILE /etc/natter/ca.pem\r\n"
           "IRCQUIET\r\n"
           "IRCCOLOUR 3\r\n"
           "IRCPACE 500\r\n"
           "IRCPEERS NatterABC NatterDEF\r\n"
           "IRCPEERS NatterGHI\r\n"
           "IRCTABLE 5\r\n"
           "IRCSERVER 127.0.0.1\r\n"
           "IRCCHANNEL &local\r\n"
           "IRCNICK Natter_Long_Nick\r\n",
           &c, &error))
      << error;
  EXPECT_EQ(c.Semaphore, "/bbs/sem");
  EXPECT_EQ(c.TotNodes, 8);
  EXPECT_EQ(c.Log, "/bbs/natter.log");
  EXPECT_EQ(c.LogLevel, 2);
  ASSERT_EQ(c.Tables.size(), 2u);
  const LinkTableConfig& a = c.Tables[0];
  EXPECT_EQ(a.Table, 2);
  EXPECT_EQ(a.Host, "irc.example.net");
  EXPECT_EQ(a.Port, 6697);
  EXPECT_TRUE(a.Tls);
  EXPECT_EQ(a.Channel, "#bbs-chat");
  EXPECT_EQ(a.ChannelKey, "sesame");
  EXPECT_EQ(a.Nick, "NatterXYZ");
  EXPECT_EQ(a.Tag, "XYZ");
  EXPECT_EQ(a.ServerPassword, "s;cret");
  EXPECT_EQ(a.SaslAccount, "natter");
  EXPECT_EQ(a.SaslPassword, "hunter2");
  EXPECT_EQ(a.CaFile, "/etc/natter/ca.pem");
  EXPECT_FALSE(a.Insecure);
  EXPECT_TRUE(a.Quiet);
  EXPECT_EQ(a.Colour, 3);
  EXPECT_EQ(a.PaceMs, 500u);
  EXPECT_EQ(a.Peers, (std::vector<std::string>{"NatterABC", "NatterDEF", "NatterGHI"}));
  const LinkTableConfig& b = c.Tables[1];
  EXPECT_EQ(b.Table, 5);
  EXPECT_EQ(b.Port, 6667); // without TLS
  EXPECT_FALSE(b.Tls);
  EXPECT_EQ(b.Colour, 6);
  EXPECT_EQ(b.PaceMs, 2000u);
  EXPECT_EQ(b.Tag, "Natter_L"); // the nick's first eight, without an IRCTAG
  EXPECT_FALSE(b.Quiet);
}

struct BadCase {
  const char* name;
  const char* text;
  const char* error;
};

class LinkConfigBadTest : public LinkConfigTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(LinkConfigBadTest, IsRefusedWithItsLine) {
  LinkConfig c;
  std::string error;
  EXPECT_FALSE(Read(GetParam().text, &c, &error));
  EXPECT_EQ(error, GetParam().error);
}

constexpr const char* kLink = "IRCTABLE 1\nIRCSERVER irc.example.net\nIRCCHANNEL #c\nIRCNICK N\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, LinkConfigBadTest,
    ::testing::Values(
        BadCase{"NoLink", "SEMAPHORE sem\n", "no IRCTABLE: no table is linked"},
        BadCase{"KeyBeforeTable", "IRCNICK N\nIRCTABLE 1\n", "line 1: IRCNICK comes before any IRCTABLE"},
        BadCase{"TableZero", "IRCTABLE 0\n", "line 1: IRCTABLE must be a table number, 1 to 255"},
        BadCase{"Table256", "IRCTABLE 256\n", "line 1: IRCTABLE must be a table number, 1 to 255"},
        BadCase{"TableTwice", "IRCTABLE 1\nIRCSERVER h\nIRCCHANNEL #c\nIRCNICK N\nIRCTABLE 1\n",
                "line 5: table 1 is linked twice"},
        BadCase{"UnknownKey", "IRCTABLE 1\nIRCSERVERS h\n", "line 2: no such key: IRCSERVERS"},
        BadCase{"NoServer", "IRCTABLE 1\nIRCCHANNEL #c\nIRCNICK N\n", "the link of table 1 has no IRCSERVER"},
        BadCase{"NoChannelBeforeNext", "IRCTABLE 1\nIRCSERVER h\nIRCNICK N\nIRCTABLE 2\n",
                "the link of table 1 has no IRCCHANNEL"},
        BadCase{"NoNick", "IRCTABLE 1\nIRCSERVER h\nIRCCHANNEL #c\n", "the link of table 1 has no IRCNICK"},
        BadCase{"HostWithSlash", "IRCTABLE 1\nIRCSERVER h/x\n", "line 2: IRCSERVER needs a host [port] [TLS]"},
        BadCase{"PortTooHigh", "IRCTABLE 1\nIRCSERVER h 65536\n",
                "line 2: IRCSERVER: 65536 is neither a port (1 to 65535) nor TLS"},
        BadCase{"ChannelWithoutHash", "IRCTABLE 1\nIRCCHANNEL bbs\n",
                "line 2: IRCCHANNEL needs a channel name such as #bbs, and may have a key"},
        BadCase{"ChannelWithComma", "IRCTABLE 1\nIRCCHANNEL #a,#b\n",
                "line 2: IRCCHANNEL needs a channel name such as #bbs, and may have a key"},
        BadCase{"NickWithDigitFirst", "IRCTABLE 1\nIRCNICK 9lives\n", "line 2: IRCNICK needs one IRC nick"},
        BadCase{"NickWithBang", "IRCTABLE 1\nIRCNICK a!b\n", "line 2: IRCNICK needs one IRC nick"},
        BadCase{"TagTooLong", "IRCTABLE 1\nIRCTAG ABCDEFGHI\n",
                "line 2: IRCTAG needs a short name (letters, digits, - and _; at most 8)"},
        BadCase{"TagWithAt", "IRCTABLE 1\nIRCTAG A@B\n",
                "line 2: IRCTAG needs a short name (letters, digits, - and _; at most 8)"},
        BadCase{"PasswordOfTwoWords", "IRCTABLE 1\nIRCPASSWORD two words\n", "line 2: IRCPASSWORD needs one word"},
        BadCase{"SaslWithoutPassword", "IRCTABLE 1\nIRCSASL account\n",
                "line 2: IRCSASL needs an account and a password"},
        BadCase{"ColourEight", "IRCTABLE 1\nIRCCOLOUR 8\n", "line 2: IRCCOLOUR must be 1 to 7"},
        BadCase{"PaceTooShort", "IRCTABLE 1\nIRCPACE 100\n",
                "line 2: IRCPACE must be 200 to 10000 (milliseconds a line)"},
        BadCase{"PaceNotANumber", "IRCTABLE 1\nIRCPACE fast\n",
                "line 2: IRCPACE must be 200 to 10000 (milliseconds a line)"},
        BadCase{"PeerNotANick", "IRCTABLE 1\nIRCPEERS good b@d\n", "line 2: IRCPEERS: b@d is not an IRC nick"},
        BadCase{"SaslInTheClear", "IRCTABLE 1\nIRCSERVER h\nIRCCHANNEL #c\nIRCNICK N\nIRCSASL a p\n",
                "the link of table 1 would send its SASL password without TLS (add TLS to IRCSERVER, or "
                "IRCINSECURE)"}),
    [](const ::testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

TEST_F(LinkConfigTest, SaslInTheClearIsTakenWhenTheSysopSaysSo) {
  LinkConfig c;
  std::string error;
  EXPECT_TRUE(Read(std::string(kLink) + "IRCSASL a p\nIRCINSECURE\n", &c, &error)) << error;
  EXPECT_TRUE(c.Tables[0].Insecure);
}

} // namespace
