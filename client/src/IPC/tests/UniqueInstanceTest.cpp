/*
 * Runs guards and hand-made queues side by side in one process, on real Boost.Interprocess queues,
 * and checks who receives a line, what the log shows and which names and modes the queues and
 * files get. The fixture gives each test its own folder and instance name and points the runtime
 * folder variable at that folder. Delivery happens on another thread, so the tests wait with a
 * time limit, on the inbox, the log or the queue's file, before they compare. A listener is
 * cleared before its inbox goes out of scope.
 */
#include "IPC/UniqueInstance.h"

#include "IPC/Queue/MessageQueue.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <boost/interprocess/ipc/message_queue.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace bip = boost::interprocess;

// How the tests' lines show in the log: bracketed, a password masked (the program gives the command line's own
// masking).
std::string shown(const std::string& line) {
    const auto at = line.find("--pwd ");
    // Keeps the text up to and including the six characters of "--pwd " and masks all that
    // follows, later arguments too: in "corvana --pwd abc" the option is found at 8, the first 14
    // characters stay and the result is "[corvana --pwd ***]".
    return "[" + (at == std::string::npos ? line : line.substr(0, at + 6) + "***") + "]";
}

// Collects the delivered messages in order of arrival. The delivering thread appends under the
// mutex and wakes the test thread, which blocks in waitFor.
struct Inbox final : IPC::UniqueInstanceListener {
    void onInstanceMessageReceived(const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(message);
        cv.notify_all();
    }
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate looks at the stored count, so a message that arrived before the wait began
        // is found as well. False means that ten seconds passed without enough messages.
        return cv.wait_for(lock, 10s, [&] { return messages.size() >= count; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> messages;
};

// Sets up a private runtime folder and a unique instance name for each test, and removes the
// queues and the folder afterwards.
class UniqueInstanceTest : public ::testing::Test {
protected:
    UniqueInstanceTest() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array. The
        // folder it makes has mode 0700, which lets it pass as a private runtime folder.
        char pattern[] = "/tmp/cvn_ipc_XXXXXX";
        dir = ::mkdtemp(pattern);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        // The process id keeps parallel runs apart, the test's name keeps the tests of one run
        // apart.
        name = "cvn_ipc_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    ~UniqueInstanceTest() override {
        bip::message_queue::remove(("MQ_" + name).c_str());
        // Must come before the folder is removed: the queue's suffix is read from a file in there.
        // Removing a queue that does not exist only returns false.
        bip::message_queue::remove(queue().c_str());
        std::filesystem::remove_all(dir);
    }
    // The queue that configure(name) listens on.
    std::string queue() const { return IPC::UniqueInstance::queueName(name); }
    // Polls for the queue's shared memory file, which Linux shows under /dev/shm, because the
    // tests do not count on the queue being there as soon as configure returns. Gives up with
    // false after ten seconds.
    bool waitQueue() const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists("/dev/shm/" + queue())) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The name the user's instances meet on is private: the plain "MQ_<name>" with a 32-digit suffix kept in the
    // owner-only file `kept`, the same for every instance; and a queue someone made first under the plain name,
    // which anybody can work out, gets nothing while a line goes from a second instance to the first.
    void expectPrivateQueue(const std::string& kept) {
        const std::string plain = "MQ_" + name;
        const std::string made = queue();
        // rfind with position 0 can match only at the start, so this is a "starts with" test.
        ASSERT_EQ(made.rfind(plain + "_", 0), 0u) << made;
        // One character for the underscore, 32 for the suffix.
        EXPECT_EQ(made.size(), plain.size() + 1 + 32);
        EXPECT_EQ(queue(), made) << "every instance of the user finds the same name";
        struct stat st {};
        // lstat does not follow a symbolic link, so a link in the file's place would be judged by
        // its own mode and not by its target's.
        ASSERT_EQ(0, ::lstat(kept.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777u);

        // create_only throws when the name exists, so the plain name must be free at this point.
        bip::message_queue planted(bip::create_only, plain.c_str(), 1, IPC::UniqueInstance::kMaxMessageSize,
                                   bip::permissions(0600));
        {
            // The block ends the life of both guards before the planted queue is counted.
            IPC::UniqueInstance first(shown);
            IPC::UniqueInstance second(shown);
            Inbox inbox;
            first.setListener(&inbox);
            ASSERT_TRUE(first.configure(name));
            ASSERT_TRUE(waitQueue());
            // configure returns true for the second guard as well; only hasInstance tells that the
            // name is already held.
            ASSERT_TRUE(second.configure(name));
            EXPECT_TRUE(second.hasInstance());
            EXPECT_EQ(IPC::SendResult::sent, second.sendMessage("corvana --join 1"));
            ASSERT_TRUE(inbox.waitFor(1));
            EXPECT_EQ(inbox.messages, std::vector<std::string>{"corvana --join 1"});
            // The inbox is destroyed before the guards, which were declared earlier, so the guard
            // has to let go of it here. The call also waits for a delivery in progress.
            first.setListener(nullptr);
        }
        EXPECT_EQ(0u, planted.get_num_msg());
        // A test may call this helper again under the same name, and create_only would then throw
        // on a queue left behind.
        bip::message_queue::remove(plain.c_str());
    }

    cvn::testing::LogCapture capture;
    std::string dir;
    std::string name;
};

// Follows the whole hand-over: the first guard takes the name and listens, the second finds it
// held and only sends.
TEST_F(UniqueInstanceTest, SecondGuardSendsToTheFirstsListener) {
    IPC::UniqueInstance first(shown);
    IPC::UniqueInstance second(shown);
    EXPECT_FALSE(first.hasInstance());
    ASSERT_TRUE(first.configure(name));
    EXPECT_FALSE(first.hasInstance());
    EXPECT_TRUE(first.listeningForTesting());
    ASSERT_TRUE(waitQueue());
    ASSERT_TRUE(second.configure(name));
    EXPECT_TRUE(second.hasInstance());
    EXPECT_FALSE(second.listeningForTesting());

    Inbox inbox;
    // Before a listener is set, a message is taken from the queue and dropped.
    second.sendMessage("early");
    // The log line is the only trace of a dropped message. Setting the listener without waiting
    // for it could let "early" into the inbox and upset the counts below.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!capture.contains(Log::INF, "[MessageQueue] message received: [early]") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    first.setListener(&inbox);
    // Exactly the largest size, 65535 bytes, which must still go through whole.
    const std::string longest(IPC::UniqueInstance::kMaxMessageSize, 'x');
    second.sendMessage(longest);
    // A full queue refuses a send, so each message is awaited before the next one goes out.
    ASSERT_TRUE(inbox.waitFor(1));
    second.sendMessage("corvana --join 1");
    ASSERT_TRUE(inbox.waitFor(2));
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((std::vector<std::string>{longest, "corvana --join 1"}), inbox.messages);
    EXPECT_TRUE(capture.contains(Log::INF, "[MessageQueue] The message has been sent: [corvana --join 1]"));
    first.setListener(nullptr);
}

// Goes through the ways a send can fail: no queue configured, no queue to open, a full queue and a
// message over the limit.
TEST_F(UniqueInstanceTest, RefusedSendsAreLogged) {
    IPC::UniqueInstance unconfigured(shown);
    EXPECT_FALSE(unconfigured.hasInstance());
    unconfigured.sendMessage("lost");
    EXPECT_TRUE(capture.contains(Log::FLT, "[UniqueInstance] MQ hasn't been created - can't send the message: [lost]"));

    IPC::MessageQueue noQueue("MQ_" + name, IPC::UniqueInstance::kMaxMessageSize, 1, shown);
    noQueue.send("nobody");
    EXPECT_TRUE(capture.contains(Log::FLT, "[MessageQueue] Couldn't open message queue MQ_" + name));

    // A queue nobody reads: the second message finds it full, an oversized one is refused.
    bip::message_queue queue(bip::create_only, ("MQ_" + name).c_str(), 1, IPC::UniqueInstance::kMaxMessageSize,
                             bip::permissions(0600));
    // Fills the queue's single slot; nobody reads it, so "two" has no room.
    noQueue.send("one");
    noQueue.send("two");
    EXPECT_TRUE(capture.contains(Log::FLT, "[MessageQueue] Couldn't send message: [two]"));
    // 65536 bytes, one more than the queue takes.
    noQueue.send(std::string(IPC::UniqueInstance::kMaxMessageSize + 1, 'y'));
    // Counts over the log of the whole test. A line counts when it starts with the text, and the
    // comparison's result adds 0 or 1.
    EXPECT_EQ(2u, [&] {
        size_t n = 0;
        for (const auto& l : capture.lines()) n += l.text.rfind("[MessageQueue] Couldn't open message queue", 0) == 0;
        return n;
    }());
}

// Without a form the log shows a line's length, never the line.
TEST_F(UniqueInstanceTest, LinesWithoutALogFormShowOnlyTheirLength) {
    // The empty braces pass an empty log form.
    IPC::UniqueInstance unconfigured({});
    unconfigured.sendMessage("corvana --pwd A_Pwd_Alpha");
    IPC::MessageQueue noQueue("MQ_" + name, IPC::UniqueInstance::kMaxMessageSize, 1, {});
    bip::message_queue queue(bip::create_only, ("MQ_" + name).c_str(), 1, IPC::UniqueInstance::kMaxMessageSize,
                             bip::permissions(0600));
    // Takes the only slot, so that the next send fails and its line has to be logged.
    noQueue.send("one");
    noQueue.send("corvana --pwd A_Pwd_Alpha");
    // The 25 bytes are 8 for "corvana ", 6 for "--pwd " and 11 for the password.
    EXPECT_TRUE(
        capture.contains(Log::FLT, "[UniqueInstance] MQ hasn't been created - can't send the message: (25 bytes)"));
    EXPECT_TRUE(capture.contains(Log::FLT, "[MessageQueue] Couldn't send message: (25 bytes)"));
    for (const auto& line : capture.lines()) EXPECT_EQ(line.text.find("A_Pwd_Alpha"), std::string::npos);
}

// A queue left over under the guard's name must not be reused: it has another message size and
// still holds an old message.
TEST_F(UniqueInstanceTest, StaleQueueIsReplacedAndOwnedByTheUser) {
    {
        // The limit of 16 bytes is what tells this queue from the guard's own, which takes 65535.
        bip::message_queue stale(bip::create_only, queue().c_str(), 1, 16);
        ASSERT_TRUE(stale.try_send("old", 3, 0));
    }
    IPC::UniqueInstance guard(shown);
    guard.configure(name);
    Inbox inbox;
    guard.setListener(&inbox);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bip::message_queue::size_type max = 0;
    // Opens the name again and again until the size shows the new queue. Between the removal of
    // the old queue and the creation of the new one there is nothing to open; that exception just
    // means another round.
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            bip::message_queue fresh(bip::open_only, queue().c_str());
            max = fresh.get_max_msg_size();
            if (max == IPC::UniqueInstance::kMaxMessageSize) break;
        } catch (const bip::interprocess_exception&) {
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(IPC::UniqueInstance::kMaxMessageSize, max);
    struct stat st {};
    ASSERT_EQ(0, ::stat(("/dev/shm/" + queue()).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    // "old" went away with the stale queue and was not delivered.
    EXPECT_TRUE(inbox.messages.empty());
    guard.setListener(nullptr);
}

// The sender has to check owner and mode before it writes: each planted queue here has the right
// name and size and differs only in who owns it or who may use it.
TEST_F(UniqueInstanceTest, QueueThatIsNotTheUsersOwnNeverReceivesALine) {
    struct Case {
        const char* name;
        unsigned mode;
        uid_t owner;  // -1: ours
    };
    const Case cases[] = {
        {"readable by all", 0644, uid_t(-1)},  {"writable by all", 0666, uid_t(-1)},
        {"group may write", 0660, uid_t(-1)},  {"another user's, private", 0600, 65534},
        {"another user's, open", 0666, 65534},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving the queue to another user needs root.
        if (c.owner != uid_t(-1) && ::geteuid() != 0) continue;
        const std::string queueName = "MQ_" + name;
        bip::message_queue planted(bip::create_only, queueName.c_str(), 1, IPC::UniqueInstance::kMaxMessageSize,
                                   bip::permissions(c.mode));
        if (c.owner != uid_t(-1) && ::chown(("/dev/shm/" + queueName).c_str(), c.owner, c.owner) != 0) {
            ADD_FAILURE() << "cannot give the queue to another user";
            bip::message_queue::remove(queueName.c_str());
            continue;
        }
        IPC::MessageQueue sender(queueName, IPC::UniqueInstance::kMaxMessageSize, 1, shown);
        EXPECT_EQ(IPC::SendResult::untrusted, sender.send("corvana --join 4711 --pwd B_Pwd_Bravo"));
        // The planted object still maps the queue after its name has been removed, so its messages
        // can still be counted.
        EXPECT_EQ(0u, planted.get_num_msg());
        // We may remove it here (our own, or we are root): the next instance then makes a proper one.
        EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + queueName));
        EXPECT_TRUE(capture.contains(Log::FLT, "[MessageQueue] queue " + queueName + " is not the user's own"));
        // Looks at every line captured so far, so neither the refusal nor its log may show the
        // password.
        for (const auto& line : capture.lines()) EXPECT_EQ(line.text.find("B_Pwd_Bravo"), std::string::npos);
        // Normally the sender has removed the queue already. If that failed, the next case's
        // create_only would throw without this.
        bip::message_queue::remove(queueName.c_str());
    }
}

TEST_F(UniqueInstanceTest, CleanStopRemovesTheQueue) {
    {
        IPC::UniqueInstance guard(shown);
        guard.configure(name);
        ASSERT_TRUE(waitQueue());
    }
    // The suffix is still kept in the folder, so queue() gives the name the guard used.
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + queue()));
}

TEST_F(UniqueInstanceTest, QueueNameIsKeptPrivatelyInTheRuntimeFolder) {
    // The first call makes the suffix and its file; the helper then expects to find both
    // unchanged.
    const std::string kept = queue();
    expectPrivateQueue(dir + "/" + name + ".queue");

    // Another user's runtime folder holds another name; a suffix that is not ours is made anew.
    std::ofstream(dir + "/" + name + ".queue") << "not hex";
    // The file's content is not a valid suffix, so a fresh one of the same length takes its place.
    const std::string remade = queue();
    EXPECT_NE(remade, kept);
    EXPECT_EQ(remade.size(), kept.size());
}

// Without a private runtime folder the name is still one that no other user can work out and make first: the
// suffix is kept in the user's own folder in the temporary folder. Only with neither folder is it the plain name.
TEST_F(UniqueInstanceTest, QueueNameIsKeptPrivatelyWithoutARuntimeFolder) {
    const std::string plain = "MQ_" + name;
    // Lies inside the fixture's folder, so it is removed together with it.
    const std::string temporary = dir + "/tmp";
    ASSERT_TRUE(std::filesystem::create_directory(temporary));
    const char* const oldTemporary = std::getenv("TMPDIR");
    // Copied, because a later setenv may invalidate the text that getenv points to. Afterwards the
    // old pointer serves only to tell whether the variable was set.
    const std::string restoreTemporary = oldTemporary ? oldTemporary : "";
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const std::string kept = temporary + "/corvana-" + std::to_string(::geteuid()) + "/" + name + ".queue";
    struct Case {
        const char* how;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a runtime folder open to others", [&] { ::chmod(dir.c_str(), 0755); }},
        {"no runtime folder named", [] { ::unsetenv("XDG_RUNTIME_DIR"); }},
    };
    // Both cases fall back to the same file, so the second one meets the suffix the first one
    // made. The runtime folder is put back after each case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        c.arrange();
        expectPrivateQueue(kept);
        ::chmod(dir.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }

    // Neither folder: the plain name, as the last resort.
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", (dir + "/missing").c_str(), 1);
    EXPECT_EQ(queue(), plain);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    if (oldTemporary)
        ::setenv("TMPDIR", restoreTemporary.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace
