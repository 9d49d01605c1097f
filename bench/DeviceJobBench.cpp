// Throughput of device jobs through the rings and the round-trip latency of
// a one-word memory read of the simulated target: scheduled on this thread
// (the user-interface thread), executed on the device thread, delivered back
// here. Prints figures only.
#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/CDeviceEventWorker.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Converts the clock's integer ticks to fractional seconds, so times below a second are not cut to
// 0.
double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Counts what the device reports, so that the loops below can wait for a number to be reached. The
// plain counters are changed and read on the thread that drains the events; inFlight is atomic
// because poster threads raise it while deliveries lower it.
class BenchListener : public CDeviceEventListener {
public:
    std::atomic<int> inFlight{0};
    U64 processed = 0;
    U64 readsDone = 0;
    U64 readsFailed = 0;
    bool connectFinished = false;
    bool connected = false;

    // Frees one place in flight for whichever loop is waiting to post, then passes the job on to
    // the base class. It lowers the count for reads too, even those that main posts without
    // raising it.
    void OnDeviceJobProcessed(DEVICE_JOB* job) override
    {
        ++processed;
        inFlight.fetch_sub(1);
        CDeviceEventListener::OnDeviceJobProcessed(job);
    }
    // Success and failure both end the wait for the connection; connected tells them apart.
    void OnDeviceConnectDone(CONNECT_MODES) override { connectFinished = connected = true; }
    void OnDeviceConnectFailed(CONNECT_MODES) override { connectFinished = true; }
    // Waits use the sum of reads done and failed, so a failed read ends its wait as well.
    void OnDeviceReadMemDone(U64, U32, const char*, U8*, U8*) override { ++readsDone; }
    void OnDeviceReadMemFailed(U64, U32, const char*) override { ++readsFailed; }
};

// Delivers events on the calling thread until done() holds, and gives up with false after 30
// seconds. The condition is tested before each drain, so one that already holds takes no events.
// When nothing was waiting, the thread yields so that the device thread can run.
template <typename Done>
bool Drain(Done done)
{
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (Clock::now() > limit)
            return false;
        if (DrainDeviceEvents(INT_MAX) == 0)
            std::this_thread::yield();
    }
    return true;
}

// Jobs that need no target, posted by `posters` threads with a bounded
// number in flight, delivered by draining on this thread.
void BenchJobThroughput(CDevice* device, BenchListener& listener, int posters, int jobsPerPoster)
{
    constexpr int kInFlight = 2000;
    // Cleared for each run: the second run would otherwise start with the first one's 200000 and
    // end its wait at once.
    listener.processed = 0;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
        // The lambda refers to locals of this function, so the threads must be joined before it
        // returns.
        threads.emplace_back([&, device] {
            for (int i = 0; i < jobsPerPoster; ++i) {
                // A poster waits here until deliveries bring the count below the limit. Testing
                // and adding are separate steps, so two posters together can go one over it.
                while (listener.inFlight.load() >= kInFlight)
                    std::this_thread::yield();
                // Raised before posting, because the job may be processed and counted down before
                // the call returns. A job that was not accepted gives its place back below.
                listener.inFlight.fetch_add(1);
                if (device->ResetExecStateAsync() != 0)
                    listener.inFlight.fetch_sub(1);
            }
        });
    }
    const U64 total = U64(posters) * U64(jobsPerPoster);
    // Draining has to come before the joins: with nobody delivering, the count would stay at the
    // limit and the posters would never finish.
    Drain([&] { return listener.processed >= total; });
    for (auto& t : threads)
        t.join();
    const double s = Seconds(Clock::now() - start);
    std::printf("jobs through the rings (%d poster%s, %llu jobs): %.0f jobs/s\n", posters, posters == 1 ? "" : "s",
                static_cast<unsigned long long>(total), double(total) / s);
}

// Sorts the caller's vector in place and reads the percentiles by index: of 5000 values the median
// is us[2500] and the p99 us[4950]. An empty vector prints nothing, since it has no mean, front or
// back.
void PrintLatencies(const char* what, std::vector<double>& us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    std::printf("%s: n=%zu  mean %.1f us  median %.1f us  p99 %.1f us  min %.1f us  max %.1f us\n", what, us.size(),
                sum / double(us.size()), us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)],
                us.front(), us.back());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The result is only kept here, because the first two measurements need no target.
    const bool probe = LoadTraxoApi(QStringLiteral(QUELT_BIN_DIR));

    auto* device = new CDevice;
    BenchListener listener;
    // Set before the first job is posted, as the waits depend on the listener's counts.
    CDeviceEventListener::SetDataManagerListener(&listener);

    // Both runs post 200000 jobs in all, so their rates compare one poster with two.
    BenchJobThroughput(device, listener, 1, 200000);
    BenchJobThroughput(device, listener, 2, 100000);

    if (!probe) {
        std::printf("probe library not found in %s: no read figures\n", QUELT_BIN_DIR);
    } else {
        device->ConnectAsync(CM_ATTACH);
        // A wait that runs out leaves connected false and is handled like a failed connection.
        Drain([&] { return listener.connectFinished; });
        if (!listener.connected) {
            std::printf("could not connect to the simulated target\n");
        } else {
            constexpr U64 kAddress = 0x20000000;
            constexpr int kReads = 5000;
            listener.inFlight = 0;

            // Round trip: schedule, execute on the device thread, deliver.
            std::vector<double> polled;
            for (int i = 0; i < kReads; ++i) {
                // One read is outstanding at a time, so a rise above this count belongs to the
                // read just posted.
                const U64 before = listener.readsDone + listener.readsFailed;
                const auto t0 = Clock::now();
                device->ReadMemAsync(kAddress, 4, 0, 0, 0, nullptr);
                Drain([&] { return listener.readsDone + listener.readsFailed > before; });
                polled.push_back(Seconds(Clock::now() - t0) * 1e6);
            }
            PrintLatencies("one-word read round trip, events drained by polling", polled);

            // The same through the event worker and Qt's event loop, as in
            // the program (the worker ticks every millisecond).
            auto* worker = new CDeviceEventWorker;
            std::vector<double> viaWorker;
            QEventLoop loop;
            for (int i = 0; i < 500; ++i) {
                const U64 before = listener.readsDone + listener.readsFailed;
                const auto t0 = Clock::now();
                device->ReadMemAsync(kAddress, 4, 0, 0, 0, nullptr);
                // processEvents returns at once when nothing is pending, so this loop spins and
                // adds no sleep of its own to the latency.
                while (listener.readsDone + listener.readsFailed == before)
                    loop.processEvents(QEventLoop::AllEvents);
                viaWorker.push_back(Seconds(Clock::now() - t0) * 1e6);
            }
            PrintLatencies("one-word read round trip, through the event worker", viaWorker);
            // Deleted before the bulk reads, which are delivered by direct draining alone.
            delete worker;

            // Read throughput with many reads in flight.
            constexpr int kBulk = 100000;
            const U64 before = listener.readsDone + listener.readsFailed;
            const auto start = Clock::now();
            // The single reads above lowered the count without raising it. Left at about -5500, it
            // would let some 7500 reads into flight before the limit of 2000 took hold.
            listener.inFlight = 0;
            for (int i = 0; i < kBulk; ++i) {
                // Bounded in flight, so the event ring never drops a report.
                while (listener.inFlight.load() >= 2000)
                    DrainDeviceEvents(INT_MAX);
                listener.inFlight.fetch_add(1);
                if (device->ReadMemAsync(kAddress, 4, 0, 0, 0, nullptr) != 0)
                    listener.inFlight.fetch_sub(1);
            }
            // The loop ends with up to 2000 reads still out; the time runs until their reports are
            // in.
            Drain([&] { return listener.readsDone + listener.readsFailed >= before + kBulk; });
            const double s = Seconds(Clock::now() - start);
            std::printf("one-word reads through the rings: %.0f reads/s (%llu failed)\n", double(kBulk) / s,
                        static_cast<unsigned long long>(listener.readsFailed));
        }
    }

    // The listener is a local of main, so it is taken out before the device goes and the remaining
    // events are drained.
    CDeviceEventListener::SetDataManagerListener(nullptr);
    delete device;
    DrainDeviceEvents(INT_MAX);
    return 0;
}
