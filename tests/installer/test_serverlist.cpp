#include "engine_fixture.h"

#include "Files/io_utils.h"
#include "installer/list_head.h"
#include "support/text.h"

namespace
{

using ServerListTest = EngineTest;

int parse(const std::string& body)
{
    return parse_server_list(body.data(), body.data() + body.size());
}

TEST_F(ServerListTest, FinalAndOneRecord)
{
    EXPECT_EQ(parse("FINAL 9.00r1\nSERVER files.example\n/files/\nMain server\nENDOFLIST\n"), 1);
    EXPECT_EQ(install_name, "9.00r1");
    EXPECT_EQ(server_name[0], "files.example");
    EXPECT_EQ(server_path[0], "/files/9.00r1/");
    EXPECT_EQ(server_desc[0], "Main server");
    EXPECT_EQ(weighted_server(0.0, 1), 0);
}

TEST_F(ServerListTest, RecordBeforeFinalGetsPlaceholderName)
{
    EXPECT_EQ(parse("SERVER h\n/p/\nd\nFINAL 9.1\n"), 1);
    EXPECT_EQ(server_path[0],
              "/p/Not%20Yet%20Scanned/"); // blanks go as %20, as the client sends them
    EXPECT_EQ(install_name, "9.1");
}

TEST_F(ServerListTest, KeywordRulesAndBlankLines)
{
    // SERVERS/FINALX hold no keyword; blank lines and blanks never make a
    // record line; a BETA line inside a record is taken as its path.
    EXPECT_EQ(parse("  FINALX no\nSERVERS x\nBETA 9.1b\n\n   FINAL  rel one \n"
                    "SERVER \thost.a\n\n\n  /a/\n\n desc a\nSERVER h2\nBETA\ndesc\n"),
              1);
    EXPECT_EQ(install_name, "rel one ");
    EXPECT_EQ(server_name[0], "host.a");
    EXPECT_EQ(server_path[0], "/a/rel%20one%20/");
    EXPECT_EQ(server_desc[0], "desc a");
    EXPECT_EQ(server_name[1], ""); // h2's path "BETA" does not start with '/': skipped
}

TEST_F(ServerListTest, EndOfListStopsAndTenAtMost)
{
    std::string body = "FINAL r\n";
    for (int i = 0; i < 12; ++i)
        body += "SERVER h" + std::to_string(i) + "\n/p/\nd" + std::to_string(i) + "\n";
    EXPECT_EQ(parse(body), 10);
    EXPECT_EQ(server_name[9], "h9");
    EXPECT_EQ(parse("FINAL r\nENDOFLIST\nSERVER h\n/p/\nd\n"), 0);
    EXPECT_EQ(parse(""), 0);
}

TEST_F(ServerListTest, UnusableRecordsAreSkippedNotFatal)
{
    EXPECT_EQ(parse("FINAL r\nSERVER bad.host/\n/p/\nd\nSERVER good\nno-slash/\nd\n"
                    "SERVER ok\n/q/\nfine\n"),
              1);
    EXPECT_EQ(server_name[0], "ok");
    std::string log = log_text();
    EXPECT_NE(log.find("bad.host/"), std::string::npos);
    EXPECT_NE(log.find("no-slash/"), std::string::npos);
}

// Host and path go into the request line: a host with a blank or a control
// character, or a path with a control character, would break it (a blank
// in a path is sent as %20). Such a server is skipped; the others serve.
TEST_F(ServerListTest, NamesThatWouldBreakTheRequestAreSkipped)
{
    EXPECT_EQ(parse("FINAL r\nSERVER a.test\n/p/\nA\nSERVER %%garbage host%%\n/p/\nG\n"
                    "SERVER b.test\n/p q/\nB\nSERVER c.test\t\n/p/\nC\n"
                    "SERVER d\x01.test\n/p/\nD\nSERVER e\x7f.test\n/p/\nE\n"
                    "SERVER f.test\n/p\x02/\nF\n"),
              2);
    EXPECT_EQ(server_name[0], "a.test");
    EXPECT_EQ(server_name[1], "b.test");
    EXPECT_EQ(server_path[1], "/p q/r/");
    EXPECT_EQ(server_name[2], "");
    // Said in the log, control characters written visibly.
    const std::string log = log_text();
    for (const char* line :
         {"host '%%garbage host%%' and path '/p/'", "host 'c.test\\x09'", "host 'd\\x01.test'",
          "host 'e\\x7F.test'", "host 'f.test' and path '/p\\x02/'"})
        EXPECT_NE(log.find("Server list: skipping a server record with " + std::string(line)),
                  std::string::npos)
            << line << "\n"
            << log;
    EXPECT_EQ(log.find_first_of("\x01\x02\x7f\t"), std::string::npos) << log;
}

// A name goes into a request path as a URL path carries it: what would
// end the path ('?', '#'), start an escape ('%'), or is no URL character
// at all is written as %XX; what a path may hold stays as it is.
TEST_F(ServerListTest, NamesAreEscapedForTheRequestPath)
{
    const struct {
        std::string name, path;
    } cases[] = {
        {"Docs/readme.txt", "Docs/readme.txt"},
        {"Docs/what?.txt", "Docs/what%3F.txt"},
        {"c#.txt", "c%23.txt"},
        {"100%41.txt", "100%2541.txt"},
        {"two words.txt", "two%20words.txt"},
        {"na\xc3\xafve.txt", "na%C3%AFve.txt"},
        {"a\"<>\\^`{|}[]b", "a%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5Db"},
        {"tab\there\x7f", "tab%09here%7F"},
        {std::string("nul\0", 4), "nul%00"},
        {"keep-._~!$&'()*+,;=:@/Az09", "keep-._~!$&'()*+,;=:@/Az09"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_path_escaped(c.name), c.path) << c.name;
}

// The release name is a name; the server's path is what its server wants,
// escapes included.
TEST_F(ServerListTest, ReleaseNameEscapedServerPathAsGiven)
{
    EXPECT_EQ(parse("FINAL 9.00 #1?\nSERVER h\n/a%20b/c d/\nd\n"), 1);
    EXPECT_EQ(install_name, "9.00 #1?");
    EXPECT_EQ(server_path[0], "/a%20b/c d/9.00%20%231%3F/");
    // A release name with a control character is still refused.
    EXPECT_EQ(parse("FINAL r\x01\nSERVER h\n/p/\nd\n"), 0);
}

// Only a well-formed list of a higher version is newer; what is no server
// list is told apart from it, with what it is instead; a byte-order mark
// before the list is read past.
TEST_F(ServerListTest, HeaderChecked)
{
    struct {
        const char* text;
        int servers;
        const char* why; // read_server_list's why
    } cases[] = {
        {"I\n820 version\nSERVERS\nFINAL r\nSERVER h\n/p/\nd\nENDOFLIST\n", 1, ""},
        {"\xEF\xBB\xBFI\n820 version\nSERVERS\nFINAL r\nSERVER h\n/p/\nd\nENDOFLIST", 1, ""},
        {"I\n821 version\nSERVERS\nSERVER h\n/p/\nd\n", kServerListNewer, ""},
        {"I\n820 version\nSERVER\nSERVER h\n/p/\nd\n", kServerListNone,
         "it is not a server list (it begins \"I\\x0A820 version\\x0ASERV...\")"},
        {"", kServerListNone, "it is empty, not a server list"},
        {"<!DOCTYPE html>\n<html><body>Log in to the hotel Wi-Fi</body></html>\n", kServerListNone,
         "it is not a server list (it begins \"<!DOCTYPE html>\\x0A<html...\")"},
    };
    for (const auto& c : cases) {
        std::string p = tmp / "serverlist.txt";
        std::ofstream(p, std::ios::binary | std::ios::trunc) << c.text;
        std::string why = "unset";
        EXPECT_EQ(read_server_list(p, nullptr, &why), c.servers) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        // The fetch's look at it refuses what is no list, and only that.
        EXPECT_EQ(server_list_reply_fault(p),
                  c.servers == kServerListNone ? "the reply " + std::string(c.why).substr(3) : "")
            << c.text;
    }
    int err = 0;
    std::string why;
    EXPECT_EQ(read_server_list(tmp / "missing.txt", &err, &why), kServerListUnread);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(why, "it could not be read (" + error_str(ENOENT) + ")");
    EXPECT_EQ(server_list_reply_fault(tmp / "missing.txt"), "");
}

// A list is taken whole and with a server to ask: one cut short, or one
// that names no server this installer can use, is a bad reply, and nothing
// of it is taken (the release name stays, no server is stored). The fetch's
// check tells the refused records in the log once, however often the same
// list comes.
TEST_F(ServerListTest, ListWithoutAServerOrCutShortIsNoListToTake)
{
    const std::string head = "I\n820 version\nSERVERS\n";
    struct {
        const char* name;
        std::string body;
        const char* why; // after "the reply "; "" when taken
        int servers;
    } cases[] = {
        {"whole", "FINAL r\nSERVER h\n/p/\nd\nENDOFLIST\n", "", 1},
        {"one of two refused", "FINAL r\nSERVER bad/\n/p/\nd\nSERVER h\n/p/\nd\nENDOFLIST\n", "",
         1},
        {"no server", "FINAL 9.00r1\nBETA 9.10b1\nENDOFLIST\n",
         "is a server list that names no server", 0},
        {"nothing but the head", "", "is a server list cut short (it has no \"ENDOFLIST\" line)",
         0},
        {"every server refused",
         "FINAL r\nSERVER bad.host/\n/p/\nd\nSERVER good\nno-slash/\nd\nENDOFLIST\n",
         "is a server list whose servers this installer cannot use (2 refused)", 0},
        {"servers after the end", "FINAL r\nENDOFLIST\nSERVER h\n/p/\nd\n",
         "is a server list that names no server", 0},
        {"cut after a server", "FINAL r\nSERVER h\n/p/\nd\nSERVER h2\n/p/\nd\n",
         "is a server list cut short (it has no \"ENDOFLIST\" line)", 0},
        {"cut in its end line", "FINAL r\nSERVER h\n/p/\nd\nENDOF",
         "is a server list cut short (it has no \"ENDOFLIST\" line)", 0},
        {"cut inside a record", "FINAL r\nSERVER h\n/p/\n",
         "is a server list cut short (it has no \"ENDOFLIST\" line)", 0},
    };
    const std::string p = tmp / "serverlist.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install_name = no_install_name;
        for (int i = 0; i < kMaxServers; ++i)
            server_name[i] = server_path[i] = "";
        std::ofstream(p, std::ios::binary | std::ios::trunc) << head << c.body;
        const std::string why = c.why;
        EXPECT_EQ(server_list_reply_fault(p), why.empty() ? "" : "the reply " + why);
        std::string read_why = "unset";
        EXPECT_EQ(read_server_list(p, nullptr, &read_why),
                  why.empty() ? c.servers : kServerListNone);
        EXPECT_EQ(read_why, why.empty() ? "" : "it " + why);
        if (!why.empty()) {
            EXPECT_EQ(install_name, no_install_name);
            EXPECT_EQ(server_name[0], "");
        }
    }
    // Asked again and again, the same refused records are told once.
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        << head << "FINAL r\nSERVER other.bad/\n/q/\nd\nENDOFLIST\n";
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(server_list_reply_fault(p),
                  "the reply is a server list whose servers this installer cannot use (1 refused)");
    EXPECT_EQ(count_of(log_text(), "Server list: skipping a server record with host "
                                   "'other.bad/' and path '/q/'.\n"),
              1)
        << log_text();
}

// The head of a list, table by table: what is a list of ours, a newer one,
// and what is no list at all.
TEST_F(ServerListTest, ListHeads)
{
    static const int versions[] = {840, 900, 0};
    const list_format format = {"directory list", versions, "INSTALLER"};
    const std::string bom = "\xEF\xBB\xBF";
    struct {
        std::string text;
        int kind;
        int version;
        const char* body; // kListOurs: where the body starts; else part of why
    } cases[] = {
        {"I\n900 version\nINSTALLER\nDIR Z/\n", kListOurs, 900, "DIR Z/\n"},
        {"A\n\n  840 version (c) someone\n\nINSTALLER rest\n\n  FILE", kListOurs, 840, "FILE"},
        {"Ixyz\r\n900\r\nINSTALLER", kListOurs, 900, ""},
        {bom + "I\n900 version\nINSTALLER\nDIR Z/\n", kListOurs, 900, "DIR Z/\n"},
        {"I\n901 version\nINSTALLER\n", kListNewer, 901, ""},
        {bom + "A\n123456789 version\nINSTALLER", kListNewer, 123456789, ""},
        // Right head, but a version between or below those read.
        {"I\n850 version\nINSTALLER\n", kListNone, 0,
         "is a directory list of version 850, which this installer does not read"},
        {"I\n800 version\nINSTALLER\n", kListNone, 0, "of version 800"},
        // No list: the head is not right.
        {"", kListNone, 0, "is empty, not a directory list"},
        {bom, kListNone, 0, "is empty"},
        {bom + bom + "I\n900 version\nINSTALLER\n", kListNone, 0, "it begins \"\xEF\xBB\xBFI"},
        {"\nI\n900 version\nINSTALLER\n", kListNone, 0, "it begins \"\\x0AI\\x0A900"},
        {"<html><head><title>Portal</title>", kListNone, 0,
         "is not a directory list (it begins \"<html><head><title>Porta...\")"},
        {"I\n90O version\nINSTALLER\n", kListNone, 0, "is not"},
        {"I\n+900 version\nINSTALLER\n", kListNone, 0, "is not"},
        {"I\n1234567890 version\nINSTALLER\n", kListNone, 0, "is not"},
        {"I\n0 version\nINSTALLER\n", kListNone, 0, "is not"},
        {"I\n999 version\nINSTALLERS\n", kListNone, 0, "is not"},
        {"I\n999 version\n", kListNone, 0, "is not"},
        {"I\n9", kListNone, 0, "(it begins \"I\\x0A9\")"},
        {"Invalid request\n", kListNone, 0, "is not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const list_head h = read_list_head(c.text.data(), c.text.data() + c.text.size(), format);
        EXPECT_EQ(h.kind, c.kind);
        if (c.kind != kListNone) {
            EXPECT_EQ(h.version, c.version);
            EXPECT_EQ(h.why, "");
        }
        if (c.kind == kListOurs) {
            EXPECT_EQ(std::string(h.body, c.text.data() + c.text.size()), c.body);
        }
        if (c.kind == kListNone) {
            EXPECT_NE(h.why.find(c.body), std::string::npos) << h.why;
        }
    }
}

TEST_F(ServerListTest, WeightedChoiceFavoursFirstServers)
{
    struct {
        double u;
        int n, want;
    } cases[] = {{0.0, 3, 0}, {0.6, 3, 1}, {0.99, 3, 2}, {0.5, 0, -1}, {0.999999, 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(weighted_server(c.u, c.n), c.want) << c.u;
    // Boundary between 0 and 1 with three servers: u^1.5 = 1/3.
    EXPECT_EQ(weighted_server(0.4807, 3), 0);
    EXPECT_EQ(weighted_server(0.4808, 3), 1);
}

// After a server sent the wrong file, the next choice is another one while
// another exists, weighted as the others stand in the list.
TEST_F(ServerListTest, OtherServerSkipsTheOneThatFailed)
{
    struct {
        double u;
        int but, n, want;
    } cases[] = {
        {0.0, 0, 2, 1}, {0.99, 0, 2, 1}, {0.0, 1, 2, 0},  {0.99, 1, 2, 0},
        {0.0, 0, 3, 1}, {0.99, 0, 3, 2}, {0.0, 1, 3, 0},  {0.99, 1, 3, 2},
        {0.0, 0, 1, 0}, {0.5, 0, 0, -1}, {0.0, -1, 3, 0}, {0.99, 5, 3, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(weighted_other_server(c.u, c.but, c.n), c.want)
            << c.u << " but " << c.but << " of " << c.n;
    for (int k = 0; k < 200; ++k)
        EXPECT_NE(choose_other_server(1, 4), 1);
}

// For a file servers said they lack: one not yet asked while there is one
// (weighted as those stand in the list), the one that just failed only when
// it is the last; once all were asked, any other.
TEST_F(ServerListTest, UnaskedServerComesFirst)
{
    struct {
        double u;
        unsigned asked;
        int but, n, want;
    } cases[] = {
        {0.0, 0b00001, 0, 5, 1},  {0.99, 0b00001, 0, 5, 4}, {0.0, 0b01111, 3, 5, 4},
        {0.99, 0b01011, 1, 5, 4}, {0.0, 0b01011, 1, 5, 2},  {0.0, 0b00000, 2, 3, 0},
        {0.0, 0b00011, 2, 3, 2},  {0.0, 0b00111, 2, 3, 0},  {0.99, 0b00111, 2, 3, 1},
        {0.0, 0b00001, 0, 1, 0},  {0.5, 0b00000, 0, 0, -1}, {0.99, 0b1111111111, 9, 10, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(weighted_unasked_server(c.u, c.asked, c.but, c.n), c.want)
            << c.u << " asked " << c.asked << " but " << c.but << " of " << c.n;
    for (int k = 0; k < 200; ++k) {
        const int s = choose_unasked_server(0b10101, 1, 5);
        EXPECT_TRUE(s == 3) << s;
    }
}

} // namespace
