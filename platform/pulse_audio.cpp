#include "platform/pulse_audio.h"

#include <canberra.h>
#include <pulse/error.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <numbers>
#include <string>
#include <variant>

#include "platform/errors.h"
#include "platform/mp3_decoder.h"

using namespace std::chrono_literals;

namespace {

constexpr int kToneRate = 44100;
// How long the window waits beyond a tone's own length, and for a file or event sound to start.
// A healthy server answers in a few milliseconds; a hung one would take libpulse's 30 s.
constexpr auto kToneMargin = 100ms;
constexpr auto kStartWait = 250ms;

QString serverFailure(const std::string& words) {
    return QStringLiteral("撮影音を鳴らせません (サウンドサーバー: %1)").arg(QString::fromStdString(words));
}

void logLate(const std::string& words) {
    // The window has gone on by now; there is nobody left to show a box to.
    std::fprintf(stderr, "kasumiro: sound: %s\n", words.c_str());
}

// One playback stream on the default sink, on the asynchronous API so that every wait for the
// server is bounded: a server that stops answering (stopped, or stuck on a dead device) fails the
// stream after kServerPatience instead of holding the worker for good.
class PcmStream {
  public:
    PcmStream(uint32_t rate, uint8_t channels, uint32_t bufferMs, const char* name) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) {
            error_ = "no main loop";
            return;
        }
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Kasumiro");
        if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0) {
            error_ = context_ ? pa_strerror(pa_context_errno(context_)) : "no context";
            return;
        }
        const auto contextSettled = [this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        };
        if (!waitUntil(contextSettled, kServerPatience)) {
            error_ = "the sound server does not answer";
            return;
        }
        Locked lock(loop_);
        if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            error_ = pa_strerror(pa_context_errno(context_));
            return;
        }
        const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, channels};
        // A deep buffer rides out a busy machine without gaps; flush still cuts at once.
        const uint32_t bytesPerSecond = rate * channels * 2;
        const pa_buffer_attr attr{uint32_t(-1), bytesPerSecond * bufferMs / 1000, uint32_t(-1), uint32_t(-1),
                                  uint32_t(-1)};
        stream_ = pa_stream_new(context_, name, &spec, nullptr);
        const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                             PA_STREAM_AUTO_TIMING_UPDATE);
        if (!stream_ || pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
            error_ = pa_strerror(pa_context_errno(context_));
    }
    ~PcmStream() {
        if (!loop_) return;
        {
            Locked lock(loop_);
            if (stream_) {
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
            if (context_) {
                pa_context_disconnect(context_);
                pa_context_unref(context_);
            }
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    PcmStream(const PcmStream&) = delete;
    PcmStream& operator=(const PcmStream&) = delete;

    // Connected and ready for sound; error() says why not.
    bool ok() {
        if (!stream_ || !error_.empty()) return false;
        const auto settled = [this] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        };
        if (!waitUntil(settled, kServerPatience)) return failWith("the sound server does not answer");
        Locked lock(loop_);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
            return failWith(pa_strerror(pa_context_errno(context_)));
        return true;
    }
    const std::string& error() const { return error_; }

    // All of data, as fast as the server takes it; false when the stream fails, when the server
    // takes nothing for kServerPatience, or when stop is set.
    bool write(const void* data, size_t bytes, const std::atomic<bool>& stop) {
        const auto* at = static_cast<const char*>(data);
        auto lastTaken = std::chrono::steady_clock::now();
        while (bytes > 0 && !stop) {
            size_t room = 0;
            {
                Locked lock(loop_);
                if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
                    return failWith(pa_strerror(pa_context_errno(context_)));
                room = pa_stream_writable_size(stream_);
                if (room == size_t(-1)) return failWith(pa_strerror(pa_context_errno(context_)));
                room = std::min(room, bytes);
                if (room > 0 && pa_stream_write(stream_, at, room, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                    return failWith(pa_strerror(pa_context_errno(context_)));
            }
            if (room > 0) {
                at += room;
                bytes -= room;
                lastTaken = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastTaken > kServerPatience) {
                return failWith("the sound server stopped taking sound");
            } else {
                std::this_thread::sleep_for(kPoll);
            }
        }
        return bytes == 0;
    }
    // Waits until what was written has been played, for as long as it lasts plus kServerPatience.
    bool drain() {
        pa_operation* op = nullptr;
        {
            Locked lock(loop_);
            op = pa_stream_drain(stream_, nullptr, nullptr);
        }
        if (!op) return failWith(pa_strerror(pa_context_errno(context_)));
        const auto done = [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; };
        const bool finished = waitUntil(done, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::microseconds(latency())) +
                                                  kServerPatience);
        Locked lock(loop_);
        if (!finished) pa_operation_cancel(op);
        pa_operation_unref(op);
        return finished || failWith("the sound server stopped playing");
    }
    void flush() {
        Locked lock(loop_);
        if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
    }
    // Microseconds until what was written has been heard, as the server last told it.
    pa_usec_t latency() {
        Locked lock(loop_);
        pa_usec_t usec = 0;
        int negative = 0;
        return pa_stream_get_latency(stream_, &usec, &negative) < 0 || negative ? 0 : usec;
    }

  private:
    static constexpr auto kServerPatience = 2s;
    static constexpr auto kPoll = 5ms;

    class Locked {
      public:
        explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
        ~Locked() { pa_threaded_mainloop_unlock(loop_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

      private:
        pa_threaded_mainloop* loop_;
    };

    // Asks ready() under the loop's lock until it holds or the time is up.
    template <class Ready>
    bool waitUntil(Ready ready, std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            {
                Locked lock(loop_);
                if (ready()) return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(kPoll);
        }
    }
    bool failWith(const std::string& words) {
        error_ = words;
        return false;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::string error_;
};

struct ToneJob {
    int frequencyHz;
    int durationMs;
};
struct EventJob {
    const char* id;
};
struct FileJob {
    QString path;
};

// What the worker tells the waiting window: empty when the sound has started (or played),
// otherwise the words for the error box. Sent once; later failures only go to the log.
class Reply {
  public:
    Reply() = default;
    Reply(Reply&& other) noexcept : promise_(std::move(other.promise_)), sent_(other.sent_) {
        other.sent_ = true;
    }
    Reply& operator=(Reply&& other) noexcept {
        send({});
        promise_ = std::move(other.promise_);
        sent_ = other.sent_;
        other.sent_ = true;
        return *this;
    }
    ~Reply() { send({}); }
    std::future<QString> future() { return promise_.get_future(); }
    void send(const QString& error) {
        if (sent_) {
            if (!error.isEmpty()) logLate(error.toStdString());
            return;
        }
        sent_ = true;
        promise_.set_value(error);
    }

  private:
    std::promise<QString> promise_;
    bool sent_ = false;
};

struct Job {
    std::variant<ToneJob, EventJob, FileJob> what;
    Reply reply;
    bool cuts() const { return !std::holds_alternative<EventJob>(what); }
};

}  // namespace

struct PulseAudio::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finishedSignal;
    std::deque<Job> queue;
    std::atomic<bool> cut{false};
    bool quit = false;
    bool finished = false;
    ca_context* canberra = nullptr;  // the worker's alone

    std::future<QString> submit(Job job) {
        std::future<QString> result = job.reply.future();
        {
            std::lock_guard lock(mutex);
            if (job.cuts()) {
                // A newer sound replaces one still waiting and cuts the one playing.
                std::erase_if(queue, [](const Job& j) { return j.cuts(); });
                cut = true;
            }
            queue.push_back(std::move(job));
        }
        wake.notify_one();
        return result;
    }

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return quit || !queue.empty(); });
                if (quit) break;
                job = std::move(queue.front());
                queue.pop_front();
                if (job.cuts()) cut = false;
            }
            play(job);
        }
        closeCanberra();
        std::lock_guard lock(mutex);
        finished = true;
        finishedSignal.notify_all();
    }

    void play(Job& job) {
        if (auto* tone = std::get_if<ToneJob>(&job.what)) playTone(*tone, job.reply);
        if (auto* event = std::get_if<EventJob>(&job.what)) playEvent(*event, job.reply);
        if (auto* file = std::get_if<FileJob>(&job.what)) playFile(*file, job.reply);
    }

    void playTone(const ToneJob& tone, Reply& reply) {
        const std::vector<qint16> pcm = sineTone(tone.frequencyHz, tone.durationMs, kToneRate);
        PcmStream out(kToneRate, 1, 250, "tone");
        if (!out.ok()) return reply.send(serverFailure(out.error()));
        const std::atomic<bool> whole{false};  // a tone is short: it is not cut
        if (!out.write(pcm.data(), pcm.size() * sizeof(qint16), whole) || !out.drain())
            return reply.send(serverFailure(out.error()));
        reply.send({});
    }

    void playEvent(const EventJob& event, Reply& reply) {
        if (!canberra) {
            int r = ca_context_create(&canberra);
            if (r == CA_SUCCESS) {
                // The pulse backend only: the ALSA one can crash when its context goes away.
                ca_context_set_driver(canberra, "pulse");
                ca_context_change_props(canberra, CA_PROP_APPLICATION_NAME, "Kasumiro", nullptr);
                r = ca_context_open(canberra);
            }
            if (r != CA_SUCCESS) {
                closeCanberra();  // the next sound tries afresh: the server may be back by then
                return reply.send(serverFailure(ca_strerror(r)));
            }
        }
        const int r = ca_context_play(canberra, 0, CA_PROP_EVENT_ID, event.id, nullptr);
        if (r != CA_SUCCESS) {
            closeCanberra();
            return reply.send(QStringLiteral("撮影音を鳴らせません (イベント音 \"%1\": %2)")
                                  .arg(QString::fromLatin1(event.id), QString::fromUtf8(ca_strerror(r))));
        }
        reply.send({});
    }

    // Opened and decoded here, never on the window's thread: a slow disk or a strange file holds
    // the worker only. A change of format in the middle of the file is played on in a stream of
    // its own, after what came before it has been heard.
    void playFile(FileJob& file, Reply& reply) {
        std::unique_ptr<Mp3Decoder> mp3;
        try {
            mp3 = std::make_unique<Mp3Decoder>(file.path);
        } catch (const PlatformError& e) {
            return reply.send(e.text());
        }
        auto out = std::make_unique<PcmStream>(mp3->rate(), mp3->channels(), 300, "mp3");
        if (!out->ok()) return reply.send(serverFailure(out->error()));
        if (!out->write(mp3->first().data(), mp3->first().size(), cut) && !cut)
            return reply.send(serverFailure(out->error()));
        reply.send({});
        std::vector<unsigned char> buffer;
        std::string error;
        for (bool more = true; more && !cut;) {
            playQueuedEvents();
            switch (mp3->read(buffer, error)) {
                case Mp3Decoder::Piece::Samples:
                    if (!out->write(buffer.data(), buffer.size(), cut) && !cut) return logLate(out->error());
                    break;
                case Mp3Decoder::Piece::NewFormat:
                    if (!finish(*out)) return;
                    out = std::make_unique<PcmStream>(mp3->rate(), mp3->channels(), 300, "mp3");
                    if (!out->ok()) return logLate(out->error());
                    break;
                case Mp3Decoder::Piece::Error:
                    logLate(error);
                    more = false;
                    break;
                case Mp3Decoder::Piece::End:
                    more = false;
                    break;
            }
        }
        finish(*out);
    }

    // Lets the end be heard, unless a newer sound asks for the stream to go. False when the
    // stream failed or was cut.
    bool finish(PcmStream& out) {
        while (!cut && out.latency() > 5000) {
            playQueuedEvents();
            std::this_thread::sleep_for(10ms);
        }
        if (cut) {
            out.flush();
            return false;
        }
        if (!out.drain()) {
            logLate(out.error());
            return false;
        }
        return true;
    }

    // Event sounds do not cut a playing file, so they are served between its blocks.
    void playQueuedEvents() {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex);
                if (queue.empty() || queue.front().cuts()) return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            play(job);
        }
    }

    void closeCanberra() {
        if (canberra) ca_context_destroy(canberra);
        canberra = nullptr;
    }
};

PulseAudio::PulseAudio() : worker_(std::make_shared<Worker>()) {
    thread_ = std::thread([worker = worker_] { worker->run(); });
}

PulseAudio::~PulseAudio() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->quit = true;
        worker_->cut = true;
        worker_->queue.clear();
    }
    worker_->wake.notify_one();
    std::unique_lock lock(worker_->mutex);
    // A worker stuck on a hung server is left to the end of the process rather than waited for.
    if (worker_->finishedSignal.wait_for(lock, 1s, [this] { return worker_->finished; })) {
        lock.unlock();
        thread_.join();
    } else {
        thread_.detach();
    }
}

namespace {

// Waits for the worker's answer, unless an earlier sound is still unanswered: then the server is
// slow or hung, and later captures do not wait for it as well.
void submitAndWait(PulseAudio::Worker& worker, Job job, std::chrono::milliseconds wait,
                   std::future<QString>& unanswered) {
    if (unanswered.valid() && unanswered.wait_for(0s) != std::future_status::ready) {
        unanswered = worker.submit(std::move(job));
        logLate("the sound server has not answered an earlier sound; not waiting for it");
        return;
    }
    std::future<QString> result = worker.submit(std::move(job));
    // Not answered in time: the window goes on and the sound may still come.
    if (result.wait_for(wait) != std::future_status::ready) {
        logLate("the sound server did not answer in time");
        unanswered = std::move(result);
        return;
    }
    unanswered = {};
    const QString error = result.get();
    if (!error.isEmpty()) throw PlatformError(error);
}

}  // namespace

void PulseAudio::playEvent(Event event) {
    submitAndWait(*worker_, {EventJob{event == Event::Bell ? "bell" : "dialog-error"}, {}}, kStartWait,
                  unanswered_);
}

void PulseAudio::playTone(int frequencyHz, int durationMs) {
    submitAndWait(*worker_, {ToneJob{frequencyHz, durationMs}, {}},
                  std::chrono::milliseconds(durationMs) + kToneMargin, unanswered_);
}

void PulseAudio::playFile(const QString& path) {
    submitAndWait(*worker_, {FileJob{path}, {}}, kStartWait, unanswered_);
}

std::vector<qint16> sineTone(int frequencyHz, int durationMs, int sampleRate) {
    const int count = std::max(0, int(qint64(sampleRate) * durationMs / 1000));
    const double fade = sampleRate * 0.005;
    std::vector<qint16> pcm(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        const double envelope = std::min({1.0, i / fade, (count - 1 - i) / fade});
        const double phase = 2 * std::numbers::pi * frequencyHz * i / sampleRate;
        pcm[size_t(i)] = qint16(std::lround(0.5 * 32767 * envelope * std::sin(phase)));
    }
    return pcm;
}
