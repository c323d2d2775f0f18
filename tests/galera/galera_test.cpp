// Import and export through a real three-node Galera cluster (scripts/galera-cluster, started
// by the test command: QB_TEST_GALERA holds the nodes, QB_TEST_GALERA_DIR their folder), and
// the failover when the node in use is killed mid-import.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "db/connection.h"
#include "test_server.h"
#include "test_util.h"

namespace {

using qb::test::G;

// The nodes as the program reads the list.
std::vector<std::string> nodes() {
    // Parses QB_TEST_GALERA with set_servers, the same call that fills LoginParameters from a
    // server list, and rebuilds each entry as "host:port". The test later looks for these exact
    // strings in the program's messages, such as "已连接服务器 " + node[0].
    qb::db::LoginParameters p;
    qb::db::set_servers(p, std::getenv("QB_TEST_GALERA"));
    std::vector<std::string> out;
    for (const auto& [host, port] : p.servers) out.push_back(host + ":" + std::to_string(port));
    return out;
}

// Opens a root connection to one node with a 30-second statement timeout. On failure it records a
// non-fatal expectation naming the node and the error and returns null, so callers still assert
// before using the result.
std::unique_ptr<qb::db::Connection> connect_to(const std::string& node) {
    qb::db::LoginParameters p;
    qb::db::set_servers(p, node);
    p.user = "root";
    p.password = std::getenv("QB_TEST_PASSWORD");
    p.statement_timeout = 30;
    std::string error;
    auto c = qb::db::open_connection(std::move(p), &error);
    EXPECT_TRUE(c) << node << ": " << error;
    return c;
}

using qb::test::count_of;

// Starts the CLI without waiting for it, with standard output and standard error going to files.
// This lets the test read the error file while the run goes on and act on what it says.
pid_t start_cli(const std::vector<std::string>& args, const std::string& out,
                const std::string& err) {
    return qb::test::start_process(QB_CLI_PATH, args, out, err);
}

int finish(pid_t pid) {
    return qb::test::wait_for_exit(pid);
}

// Runs four phases in order on one cluster: a warning for a table without a key, an import whose
// first node is killed, and an export that starts with that node down. It then restarts node 1 for
// an import killed while blocked on a lock, and runs an export whose node is killed mid-stream.
TEST(Galera, ThroughTheClusterAndOnWhenTheNodeInUseIsKilled) {
    if (!std::getenv("QB_TEST_GALERA") || !std::getenv("QB_TEST_GALERA_DIR"))
        GTEST_SKIP() << "no Galera cluster (QB_TEST_GALERA): galera-4 or rsync not installed";
    const std::vector<std::string> node = nodes();
    // The rest of the test indexes node[0] to node[2] directly. node[0] is the process in n1.pid,
    // and it is the first entry of the list the CLI gets.
    ASSERT_EQ(node.size(), 3u);
    std::vector<std::unique_ptr<qb::db::Connection>> on;
    for (const std::string& n : node) on.push_back(connect_to(n));
    ASSERT_TRUE(on[0] && on[1] && on[2]);
    // Table t has a primary key, so its rows replicate to the other nodes, unlike table u below.
    ASSERT_TRUE(qb::db::execute_sql(on[0].get(), "drop database if exists qb_test_galera"));
    ASSERT_TRUE(qb::db::execute_sql(on[0].get(), "create database qb_test_galera"));
    ASSERT_TRUE(
        qb::db::execute_sql(on[0].get(),
                            "create table qb_test_galera.t (ID bigint auto_increment primary key, "
                            "name varchar(40), body text)"));

    qb::test::TempDir dir;
    // Each file holds only "x", so rows are small and cheap. With --batch 10, 3000 files take many
    // statements, which leaves time to kill a node mid-run.
    const int files = 3000;
    std::filesystem::create_directory(dir.file("in"));
    for (int i = 0; i < files; ++i)
        qb::test::write_file(dir.file("in/f" + std::to_string(i) + ".txt"), "x");
    qb::test::write_file(dir.file("c.ini"), "[" + G("主界面") + "]\r\n" + G("字段数") + "=2\r\n" +
                                                G("字段名或位置(1)") + "=name\r\n" +
                                                G("数据来源(1)") + "=" + G("文件主名") + "\r\n" +
                                                G("字段名或位置(2)") + "=body\r\n" +
                                                G("数据来源(2)") + "=" + G("文件内容") + "\r\n");
    // The order of this list is the failover order: the program connects to node[0] first and is
    // expected to switch to node[1].
    const std::string list = node[0] + ", " + node[1] + ", " + node[2];
    const std::vector<std::string> common{"--config",   dir.file("c.ini"),
                                          "--server",   list,
                                          "--user",     "root",
                                          "--password", std::getenv("QB_TEST_PASSWORD"),
                                          "--database", "qb_test_galera",
                                          "--table",    "t",
                                          "--types",    "*.txt"};
    std::vector<std::string> import{"import", "--batch", "10", "--folder", dir.file("in")};
    import.insert(import.end(), common.begin(), common.end());
    // A table without a primary key would not replicate: said before the run.
    ASSERT_TRUE(qb::db::execute_sql(on[0].get(),
                                    "create table qb_test_galera.u (name varchar(40), body text)"));
    // std::find replaces the first "t" in the arguments, which is the value after --table. A
    // second --types option naming f1.txt is then appended.
    std::vector<std::string> unkeyed = import;
    unkeyed[std::find(unkeyed.begin(), unkeyed.end(), "t") - unkeyed.begin()] = "u";
    unkeyed.insert(unkeyed.end(), {"--types", "f1.txt"});
    // A table without a key still gives exit status 0; the run only warns on standard error.
    ASSERT_EQ(finish(start_cli(unkeyed, dir.file("out"), dir.file("err"))), 0);
    EXPECT_NE(qb::test::read_file(dir.file("err"))
                  .find("表 u 没有主键：Galera 集群只复制有主键的表，导入的行只会留在当前节点 " +
                        node[0] + " 上。"),
              std::string::npos)
        << qb::test::read_file(dir.file("err"));

    const pid_t run = start_cli(import, dir.file("out"), dir.file("err"));
    // Rows seen on another node: they replicate while the run goes.
    for (int i = 0; i < 3000 && count_of(on[1].get(), "qb_test_galera.t") < 300; ++i) usleep(5000);
    const int64_t before = count_of(on[1].get(), "qb_test_galera.t");
    const std::string pid_file = std::string(std::getenv("QB_TEST_GALERA_DIR")) + "/n1.pid";
    // The pid file is read now rather than earlier, and the clock is taken before the kill, so
    // switch_seconds measures from the kill itself.
    const pid_t node1 = static_cast<pid_t>(std::stol(qb::test::read_file(pid_file)));
    const auto killed = std::chrono::steady_clock::now();
    // SIGKILL gives the node no chance to close its connections, so the CLI sees a statement with
    // no answer.
    ASSERT_EQ(::kill(node1, SIGKILL), 0);
    // Drops the test's own connection to the dead node, so nothing later uses it.
    on[0].reset();
    double switch_seconds = -1;
    const std::string switched = "已切换到服务器 " + node[1];
    // Waits at most 6000 × 5 ms (about 30 s) for the switch message. If the message never appears,
    // switch_seconds stays -1 and prints as -1.00.
    for (int i = 0; i < 6000 && switch_seconds < 0; ++i) {
        if (qb::test::read_file(dir.file("err")).find(switched) != std::string::npos)
            switch_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
        else
            usleep(5000);
    }
    const int status = finish(run);
    const auto ended = std::chrono::steady_clock::now();
    const std::string err = qb::test::read_file(dir.file("err"));
    const std::string out = qb::test::read_file(dir.file("out"));
    EXPECT_NE(err.find("已连接服务器 " + node[0]), std::string::npos) << err;
    EXPECT_NE(err.find(switched), std::string::npos) << err;
    size_t unconfirmed = 0;
    // Counts every occurrence of "未确认：" by searching again from one past each match.
    for (size_t p = err.find("未确认："); p != std::string::npos; p = err.find("未确认：", p + 1))
        ++unconfirmed;
    // The statement that got no answer is settled on the next node, once node 1 has left the
    // cluster: its files counted as stored, or sent again. Every file once, nothing unconfirmed.
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(unconfirmed, 0u);
    // node[2] must hold the same count as node[1], so the rows written after the switch also
    // replicated.
    const int64_t rows = count_of(on[1].get(), "qb_test_galera.t");
    EXPECT_EQ(count_of(on[2].get(), "qb_test_galera.t"), rows);
    // The duplicate query is passed to count_of as a derived table named d. A count of 0 means no
    // file name was stored twice.
    EXPECT_EQ(count_of(on[1].get(),
                       "(select name from qb_test_galera.t group by name having "
                       "count(*) > 1) d"),
              0);  // nothing imported twice
    EXPECT_EQ(rows, files);
    // (The summary on standard output is UTF-8.)
    EXPECT_NE(out.find("导入完成，已导入 " + std::to_string(files) + " 篇文章，当前表有 " +
                       std::to_string(rows) + " 条记录"),
              std::string::npos)
        << out;
    // The summary line about unanswered statements must be present. The line it starts is cut at
    // its newline and added to the printout.
    const size_t proven = out.find("连接断开时没有得到回答的文章中，");
    EXPECT_NE(proven, std::string::npos) << out;
    std::printf(
        "galera failover: %lld rows before the kill, %lld after, %zu unconfirmed, of %d "
        "files; switched %.2f s after the kill, run ended %.2f s after it; %s\n",
        static_cast<long long>(before), static_cast<long long>(rows), unconfirmed, files,
        switch_seconds, std::chrono::duration<double>(ended - killed).count(),
        proven == std::string::npos ? ""
                                    : out.substr(proven, out.find('\n', proven) - proven).c_str());
    std::fflush(stdout);  // before the next fork copies what is buffered

    // The export through the same list, whose first node is down now: every row once.
    std::vector<std::string> exporting{"export", "--folder", dir.file("back")};
    // The export reuses the same common arguments, so its list still starts with node[0], which is
    // now dead. It must therefore connect to node[1].
    exporting.insert(exporting.end(), common.begin(), common.end());
    const pid_t back = start_cli(exporting, dir.file("out2"), dir.file("err2"));
    EXPECT_EQ(finish(back), 0) << qb::test::read_file(dir.file("err2"));
    EXPECT_NE(qb::test::read_file(dir.file("err2")).find("已连接服务器 " + node[1]),
              std::string::npos);
    size_t written = 0;
    // Each exported row becomes one regular file, so the file count must equal the row count.
    for (const auto& e : std::filesystem::directory_iterator(dir.file("back")))
        written += e.is_regular_file();
    EXPECT_EQ(static_cast<int64_t>(written), rows);

    // Node 1 back in the cluster, and killed again while the run's first statement waits there
    // for a lock: that statement stored nothing, which the next node shows once node 1
    // has left the cluster, so its files are sent again there. Every file once.
    const std::string dir_of_cluster = std::getenv("QB_TEST_GALERA_DIR");
    // Restarts node 1 with the cluster script. A non-zero status from std::system fails the
    // assertions that use it.
    auto restart_node1 = [&] {
        return std::system(("\"" + std::string(QB_SOURCE_DIR) +
                            "/scripts/galera-cluster\" restart \"" + dir_of_cluster +
                            "\" 1 >/dev/null")
                               .c_str());
    };
    ASSERT_EQ(restart_node1(), 0);
    // Table m is created through node[1], because on[0] was reset after the first kill.
    ASSERT_TRUE(qb::db::execute_sql(on[1].get(),
                                    "create table qb_test_galera.m (ID bigint auto_increment "
                                    "primary key, name varchar(40), body text)"));
    // The holder connects to the restarted node[0], the same node the CLI will try first, so the
    // CLI's first insert there blocks on the holder's lock.
    auto holder = connect_to(node[0]);
    ASSERT_TRUE(holder);
    // A lock on the empty table's only gap: inserts wait, reads do not.
    ASSERT_TRUE(qb::db::execute_sql(holder.get(), "begin"));
    ASSERT_TRUE(qb::db::execute_sql(holder.get(),
                                    "select * from qb_test_galera.m where ID > 0 for update"));
    // Takes the result so the holder's connection is free for the LOCK WAIT polling below while
    // its transaction stays open.
    qb::db::take_result(holder.get());
    std::vector<std::string> waiting = import;
    waiting[std::find(waiting.begin(), waiting.end(), "t") - waiting.begin()] = "m";
    const pid_t held = start_cli(waiting, dir.file("out4"), dir.file("err4"));
    // Polls up to 2000 × 5 ms (about 10 s) until some transaction is in LOCK WAIT, meaning the
    // CLI's first statement is blocked.
    for (int i = 0; i < 2000 && count_of(holder.get(),
                                         "information_schema.innodb_trx where "
                                         "trx_state = 'LOCK WAIT'") < 1;
         ++i)
        usleep(5000);
    // The pid file is read again because the restart gave node 1 a new process.
    ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(qb::test::read_file(pid_file))), SIGKILL), 0);
    holder.reset();
    EXPECT_EQ(finish(held), 0) << qb::test::read_file(dir.file("err4"));
    // The 10 in this message matches --batch 10: one statement's worth of files had no answer when
    // the node died.
    EXPECT_NE(qb::test::read_file(dir.file("err4"))
                  .find("正在核对连接断开时没有得到回答的 10 篇文章是否已导入（等服务器 " +
                        node[0] + " 离开集群）.."),
              std::string::npos);
    const std::string out4 = qb::test::read_file(dir.file("out4"));
    // Because the blocked statement stored nothing, all 10 files are reported as not imported and
    // sent again.
    EXPECT_NE(out4.find("连接断开时没有得到回答的文章中，0 篇已查明导入了，10 篇查明没有导入并已"
                        "重新发送。"),
              std::string::npos)
        << out4;
    // All 3000 files must be in m exactly once; the duplicate check runs on node[2].
    EXPECT_EQ(count_of(on[1].get(), "qb_test_galera.m"), files);
    EXPECT_EQ(count_of(on[2].get(),
                       "(select name from qb_test_galera.m group by name having "
                       "count(*) > 1) d"),
              0);
    // Restarts node 1 again so the last phase has all three nodes, which the streaming list below
    // needs for its order.
    ASSERT_EQ(restart_node1(), 0);

    // The export's node (node 2) killed while the rows stream in: the run goes on through the
    // next node after the last row it had, every row once. The rows are large, so that the
    // kill comes while the server still has rows to send.
    const int big = 3000;
    ASSERT_TRUE(qb::db::execute_sql(on[1].get(),
                                    "create table qb_test_galera.big (ID int primary key, "
                                    "name varchar(40), body mediumtext)"));
    // Six statements of 500 rows each, starting at 1, 501 and so on up to 2501, give rows 1 to
    // 3000. Row 2999 gets name r2999 and 16000 copies of char(97 + 2999 % 26), which is char(106),
    // 'j'.
    for (int from = 1; from <= big; from += 500)
        ASSERT_TRUE(
            qb::db::execute_sql(on[1].get(),
                                "insert into qb_test_galera.big select seq, concat('r', seq), "
                                "repeat(char(97 + seq % 26), 16000) from qb_test_galera.seq_" +
                                    std::to_string(from) + "_to_" + std::to_string(from + 499)));
    std::vector<std::string> streaming{"export", "--folder", dir.file("big")};
    streaming.insert(streaming.end(), common.begin(), common.end());
    streaming[std::find(streaming.begin(), streaming.end(), "t") - streaming.begin()] = "big";
    // The new list puts node[1] first, node[2] second and node[0] last. Since the entries are
    // joined with bare commas, the std::find above it matches the whole list string as one
    // argument.
    streaming[std::find(streaming.begin(), streaming.end(), list) - streaming.begin()] =
        node[1] + "," + node[2] + "," + node[0];
    // Returns an empty list while the export folder does not exist yet.
    auto files_in = [&](const std::string& folder) {
        std::vector<std::string> names;
        if (std::filesystem::is_directory(folder))
            for (const auto& e : std::filesystem::directory_iterator(folder))
                names.push_back(e.path().filename().string());
        return names;
    };
    const pid_t exporter = start_cli(streaming, dir.file("out3"), dir.file("err3"));
    // Waits up to 6000 × 2 ms (about 12 s) until 300 files are written.
    for (int i = 0; i < 6000 && files_in(dir.file("big")).size() < 300; ++i) usleep(2000);
    const size_t written_before = files_in(dir.file("big")).size();
    const pid_t node2 =
        static_cast<pid_t>(std::stol(qb::test::read_file(dir_of_cluster + "/n2.pid")));
    // n2.pid belongs to node[1], the export's first server, so the export is expected to switch to
    // node[2].
    ASSERT_EQ(::kill(node2, SIGKILL), 0);
    on[1].reset();
    // The comma operator waits for the exporter and then reads its error file. The exit status is
    // discarded.
    const std::string err3 = (finish(exporter), qb::test::read_file(dir.file("err3")));
    EXPECT_NE(err3.find("已切换到服务器 " + node[2]), std::string::npos) << err3;
    std::vector<std::string> names = files_in(dir.file("big"));
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    // Both lists are sorted as strings, so r10.txt comes before r2.txt in each of them alike.
    for (int i = 1; i <= big; ++i) expected.push_back("r" + std::to_string(i) + ".txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);  // every row, none twice (a second one would be "rN(2).txt")
    // 'a' + 2999 % 26 is 'j', the same letter the insert above computed for row 2999.
    EXPECT_TRUE(qb::test::read_file(dir.file("big/r2999.txt")) ==
                std::string(16000, 'a' + 2999 % 26));
    // Fewer than 3000 files before the kill proves the node died while rows were still arriving.
    EXPECT_LT(written_before, static_cast<size_t>(big)) << "the export ended before the kill";
    std::printf("galera export failover: %zu of %d files written before the kill\n", written_before,
                big);
    std::fflush(stdout);
    // Drops the database through on[2], the only test connection not reset by now.
    qb::db::execute_sql(on[2].get(), "drop database qb_test_galera");
}

}  // namespace
