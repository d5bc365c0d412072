// The delivery status file and its level-2 lines, on every delivery path, against a real
// HTTPS destination with mutual TLS and a port where nothing listens.
#include "delivery/status.h"
#include "delivery/status_internal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "events/alert_record.h"
#include "events/subscriber_path.h"
#include "harness/certs.h"
#include "harness/https_server.h"
#include "harness/json_schema.h"
#include "harness/log_capture.h"
#include "harness/sandbox.h"
#include "harness/wait.h"
#include "subscriptions/delivery_failure_internal.h"
#include "subscriptions/invalid_dest_internal.h"
#include "subscriptions/report_delivery.h"
#include "subscriptions/report_delivery_internal.h"

using namespace rfevent;
namespace tk = rfevent::testkit;

namespace {

const char kReport[] = "{\"Id\":\"CPUUsage\",\"MetricValues\":[]}";
const char kRefusedLine[] = "refused the delivery: HTTP 413; counted as delivered";
const char kFailedLine[] = "failed: Couldn't connect to server";
const char kRecoveredLine[] = "accepts deliveries again";

std::string closedUrl() {
    return "https://127.0.0.1:" + std::to_string(tk::HttpsServer::closedLoopbackPort()) + "/c";
}

Json::Value alertSubscription(const std::string& destination) {
    Json::Value subscription(Json::objectValue);
    subscription["Destination"] = destination;
    subscription["EventTypes"].append("Alert");
    subscription["Context"] = "ctx";
    return subscription;
}

Json::Value reportSubscription(const std::string& destination) {
    Json::Value subscription(Json::objectValue);
    subscription["EventFormatType"] = "MetricReport";
    subscription["Destination"] = destination;
    return subscription;
}

void queueRecord(const std::string& destination, const std::string& id) {
    pushInvalidDestination(
        InvalidDestinationRecord{destination, id, "", reportSubscription(destination), kReport});
}

// The status file after every pending change was written (validated against its schema).
Json::Value statusNow() {
    writeDeliveryStatusNow();
    return tk::readDeliveryStatus();
}

class DeliveryStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tk::resetSandbox();
        pki_ = tk::generateTestPki(tk::rooted("/pki"));
        tk::installClientCredentials(pki_, tk::sandboxRoot(), true);
        tk::writeDeliveryAttributes(1, 0, "No"); // one attempt, no pause after a failure
        tk::HttpsServerOptions options;
        options.status = 413;
        refusing_ = std::make_unique<tk::HttpsServer>(pki_, options);
    }

    // The destination of the refusing server, with a user-info part the file must not show.
    std::string refusingUrl() const {
        return "https://operator:s3cret@127.0.0.1:" + std::to_string(refusing_->port()) + "/r";
    }
    std::string shownRefusingUrl() const {
        return "https://127.0.0.1:" + std::to_string(refusing_->port()) + "/r";
    }

    // One refused and one failed outcome for subscriptions "ok" and "down", each once in
    // the file and once in the log.
    void expectRefusedAndFailed(const Json::Value& status, const tk::LogCapture& log,
                                const std::string& refusedId, const std::string& failedId) {
        ASSERT_TRUE(status.isMember(refusedId)) << status;
        ASSERT_TRUE(status.isMember(failedId)) << status;
        const Json::Value& refused = status[refusedId];
        EXPECT_EQ(refused["Destination"].asString(), shownRefusingUrl());
        EXPECT_EQ(refused["LastOutcome"].asString(), "refused");
        EXPECT_EQ(refused["LastHttpStatus"].asInt(), 413);
        EXPECT_FALSE(refused.isMember("LastError"));
        EXPECT_EQ(refused["Refused"].asInt(), 1);
        EXPECT_EQ(refused["ConsecutiveProblems"].asInt(), 1);
        const Json::Value& failed = status[failedId];
        EXPECT_EQ(failed["LastOutcome"].asString(), "failed");
        EXPECT_EQ(failed["LastError"].asString(), "Couldn't connect to server");
        EXPECT_FALSE(failed.isMember("LastHttpStatus"));
        EXPECT_EQ(failed["Failed"].asInt(), 1);
        EXPECT_EQ(log.count(2, "Destination " + shownRefusingUrl() + " of subscription " +
                                   refusedId + " " + kRefusedLine),
                  1)
            << log.dump();
        EXPECT_EQ(log.count(2, "of subscription " + failedId + " " + kFailedLine), 1) << log.dump();
        EXPECT_EQ(tk::readFile(tk::rooted("/var/run/rfevent/delivery-status.json")).find("s3cret"),
                  std::string::npos);
    }

    tk::TestPki pki_;
    std::unique_ptr<tk::HttpsServer> refusing_;
};

TEST_F(DeliveryStatusTest, AlertRefusedFailedAndRecovered) {
    Json::Value store(Json::objectValue);
    store["ok"] = alertSubscription(refusingUrl());
    store["down"] = alertSubscription(closedUrl());
    tk::writeSubscriptionStore(store);
    tk::LogCapture log;
    tk::AlertRecord record(tk::fullAlert());
    sendRedFishEvent(record.header(), nullptr);
    expectRefusedAndFailed(statusNow(), log, "ok", "down");

    sendRedFishEvent(record.header(), nullptr); // a second refusal says nothing new
    Json::Value status = statusNow();
    EXPECT_EQ(status["ok"]["Refused"].asInt(), 2);
    EXPECT_EQ(status["ok"]["ConsecutiveProblems"].asInt(), 2);
    EXPECT_EQ(status["down"]["Failed"].asInt(), 2);
    EXPECT_EQ(log.count(2, kRefusedLine), 1);
    EXPECT_EQ(log.count(2, kFailedLine), 1);

    refusing_->setStatus(204);
    sendRedFishEvent(record.header(), nullptr);
    sendRedFishEvent(record.header(), nullptr);
    status = statusNow();
    EXPECT_EQ(status["ok"]["LastOutcome"].asString(), "delivered");
    EXPECT_EQ(status["ok"]["LastHttpStatus"].asInt(), 204);
    EXPECT_EQ(status["ok"]["Delivered"].asInt(), 2);
    EXPECT_EQ(status["ok"]["Refused"].asInt(), 2);
    EXPECT_EQ(status["ok"]["ConsecutiveProblems"].asInt(), 0);
    EXPECT_EQ(
        log.count(2, "Destination " + shownRefusingUrl() + " of subscription ok " + kRecoveredLine),
        1)
        << log.dump();
}

TEST_F(DeliveryStatusTest, ReportPassRefusedAndFailed) {
    Json::Value store(Json::objectValue);
    store["r1"] = reportSubscription(refusingUrl());
    store["r2"] = reportSubscription(closedUrl());
    tk::writeSubscriptionStore(store);
    tk::LogCapture log;
    ASSERT_EQ(send_report_to_subscription(kReport), 0);
    expectRefusedAndFailed(statusNow(), log, "r1", "r2");
}

TEST_F(DeliveryStatusTest, ResendPassRefusedAndFailed) {
    Json::Value store(Json::objectValue);
    store["q1"] = reportSubscription(refusingUrl());
    store["q2"] = reportSubscription(closedUrl());
    tk::writeSubscriptionStore(store);
    queueRecord(store["q1"]["Destination"].asString(), "q1");
    queueRecord(store["q2"]["Destination"].asString(), "q2");
    tk::LogCapture log;
    drainInvalidDestinationQueueOnce();
    expectRefusedAndFailed(statusNow(), log, "q1", "q2");
}

TEST_F(DeliveryStatusTest, ProbePassRefusedAndFailed) {
    Json::Value store(Json::objectValue);
    store["p1"] = reportSubscription(refusingUrl());
    store["p1"]["InvalidDestination"] = true;
    store["p2"] = reportSubscription(closedUrl());
    store["p2"]["InvalidDestination"] = true;
    tk::writeSubscriptionStore(store);
    tk::LogCapture log;
    EXPECT_EQ(probeInvalidDestinationsOnce(), ProbeCycle::Continue);
    expectRefusedAndFailed(statusNow(), log, "p1", "p2");
}

TEST_F(DeliveryStatusTest, EntriesOfRemovedSubscriptionsAreDroppedAtTheNextWrite) {
    Json::Value store(Json::objectValue);
    store["stays"] = alertSubscription(refusingUrl());
    store["goes"] = alertSubscription(closedUrl());
    tk::writeSubscriptionStore(store);
    tk::AlertRecord record(tk::fullAlert());
    sendRedFishEvent(record.header(), nullptr);
    ASSERT_TRUE(statusNow().isMember("goes"));
    store.removeMember("goes");
    tk::writeSubscriptionStore(store);
    sendRedFishEvent(record.header(), nullptr);
    const Json::Value status = statusNow();
    EXPECT_TRUE(status.isMember("stays"));
    EXPECT_FALSE(status.isMember("goes")) << status;
}

TEST_F(DeliveryStatusTest, APendingChangeIsWrittenByTheFlushAlone) {
    Json::Value store(Json::objectValue);
    store["s"] = alertSubscription(refusingUrl());
    tk::writeSubscriptionStore(store);
    const Json::Value subscription(Json::objectValue);
    bool failed = false;
    // The first outcome is written at once; one that follows within a second waits.
    sendHTTPPacketByCURL("{}", refusingUrl().c_str(), subscription, &failed, "s");
    sendHTTPPacketByCURL("{}", refusingUrl().c_str(), subscription, &failed, "s");
    EXPECT_GE(tk::readDeliveryStatus()["s"]["Refused"].asInt(), 1);
    EXPECT_TRUE(tk::waitUntil([] {
        flushDeliveryStatus();
        return tk::readDeliveryStatus()["s"]["Refused"].asInt() == 2;
    }));
    const std::string folder = tk::rooted("/var/run/rfevent");
    struct stat info = {};
    ASSERT_EQ(::stat((folder + "/delivery-status.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// The pause after a failed attempt holds the call for its whole length (the behaviour under
// test): the failure is in the file before the call returns.
TEST_F(DeliveryStatusTest, AFailureIsWrittenBeforeThePauseThatFollowsIt) {
    tk::writeDeliveryAttributes(1, 8, "No");
    Json::Value store(Json::objectValue);
    store["s"] = alertSubscription(closedUrl());
    tk::writeSubscriptionStore(store);
    std::atomic<bool> returned{false};
    std::thread post([&] {
        bool failed = false;
        sendHTTPPacketByCURL("{}", store["s"]["Destination"].asCString(),
                             Json::Value(Json::objectValue), &failed, "s");
        returned.store(true);
    });
    EXPECT_TRUE(tk::waitUntil([] { return tk::readDeliveryStatus()["s"]["Failed"].asInt() == 1; }));
    EXPECT_FALSE(returned.load());
    post.join();
}

TEST_F(DeliveryStatusTest, ConcurrentUpdatesAlwaysLeaveAParsableFile) {
    Json::Value store(Json::objectValue);
    for (int i = 0; i < 4; ++i) {
        store["a" + std::to_string(i)] = alertSubscription(refusingUrl());
    }
    store["m"] = reportSubscription(refusingUrl());
    tk::writeSubscriptionStore(store);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            statusNow(); // every read parses and matches the schema
        }
    });
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([i] {
            const Json::Value subscription(Json::objectValue);
            for (int n = 0; n < 5; ++n) {
                bool failed = false;
                const std::string id = "a" + std::to_string(i);
                sendHTTPPacketByCURL("{}", closedUrl().c_str(), subscription, &failed, id);
                recordDeliveryOutcome(id, "https://x@h/", nullptr, CURLE_COULDNT_CONNECT);
            }
        });
    }
    writers.emplace_back([this] {
        for (int n = 0; n < 5; ++n) {
            send_report_to_subscription(kReport);
            queueRecord(refusingUrl(), "m");
            drainInvalidDestinationQueueOnce();
        }
    });
    for (std::thread& writer : writers) {
        writer.join();
    }
    done.store(true);
    reader.join();
    const Json::Value status = statusNow();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(status["a" + std::to_string(i)]["Failed"].asInt(), 10) << status;
    }
    EXPECT_EQ(status["m"]["Refused"].asInt(), 10); // each report pass, then each re-send
}

TEST(DeliveryStatusText, UserInfoIsRemovedAndTheRestKept) {
    EXPECT_EQ(withoutUserInfo("https://u:p@host:8443/a@b?x=@#@"), "https://host:8443/a@b?x=@#@");
    EXPECT_EQ(withoutUserInfo("https://u@host/"), "https://host/");
    EXPECT_EQ(withoutUserInfo("https://a@b@host"), "https://host");
    EXPECT_EQ(withoutUserInfo("https://host/p@q"), "https://host/p@q");
    EXPECT_EQ(withoutUserInfo("u:p@host/x"), "host/x");
    EXPECT_EQ(withoutUserInfo("/only@path"), "/only@path");
    EXPECT_EQ(withoutUserInfo(""), "");
}

TEST(DeliveryStatusSchema, TheValidatorRejectsWhatTheSchemaForbids) {
    Json::Value entry(Json::objectValue);
    entry["Destination"] = "https://host/";
    entry["LastAttempt"] = "2026-11-24T05:14:25+01:00";
    entry["LastOutcome"] = "failed";
    entry["LastError"] = "Couldn't connect to server";
    entry["ConsecutiveProblems"] = 1;
    entry["Delivered"] = 0;
    entry["Refused"] = 0;
    entry["Failed"] = 1;
    Json::Value file(Json::objectValue);
    file["1"] = entry;
    EXPECT_TRUE(tk::schemaViolations(tk::deliveryStatusSchema(), file).empty());
    Json::Value bad = file;
    bad["1"]["Destination"] = "https://user:pw@host/";
    EXPECT_FALSE(tk::schemaViolations(tk::deliveryStatusSchema(), bad).empty());
    bad = file;
    bad["1"].removeMember("LastError");
    EXPECT_FALSE(tk::schemaViolations(tk::deliveryStatusSchema(), bad).empty());
    bad = file;
    bad["1"]["LastOutcome"] = "refused";
    bad["1"]["LastHttpStatus"] = 200;
    EXPECT_FALSE(tk::schemaViolations(tk::deliveryStatusSchema(), bad).empty());
    bad = file;
    bad["1"]["LastAttempt"] = "2026-11-24 05:14:25";
    EXPECT_FALSE(tk::schemaViolations(tk::deliveryStatusSchema(), bad).empty());
    bad = file;
    bad["1"]["Extra"] = 1;
    EXPECT_FALSE(tk::schemaViolations(tk::deliveryStatusSchema(), bad).empty());
}

} // namespace
