// The microphone through PulseAudio's threaded main loop: one connection per recording, the
// default source's own sample spec, fragments of 20 ms so that the meter moves smoothly.
#include "dictation/capture.h"

#include <pulse/pulseaudio.h>

#include <optional>

namespace qv::dictation {

namespace {

// Records from the default PulseAudio source and hands raw frames to a callback. PulseMicrophone
// makes a Connection on first use, asks it for the source's format and opens a PulseStream, which
// stays silent until start() uncorks it. Outside calls hold the loop's lock and sleep in its wait;
// callbacks on the loop's thread signal them awake. The microphone and its streams share ownership
// of the Connection, so it lasts until the last of them is gone.
constexpr std::string_view kNotAllowed = "couldn't open the microphone (is access allowed?)";

// The sample format to capture in, from the source's own: the ones the mixer reads as they come,
// 24-bit ones as "i24" (refused), and the rest (other byte orders, a-law and mu-law) converted by
// the server into a format of the same width that the mixer reads.
std::optional<SampleFormat> format_of(pa_sample_format_t f) {
  // The result names what the mixer will read, not the source's exact encoding: a big-endian
  // 16-bit source gives i16, and opening with pulse_format then makes the server deliver native
  // byte order.
  switch (f) {
    case PA_SAMPLE_U8: return SampleFormat::u8;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW: return SampleFormat::i16;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE: return SampleFormat::i32;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE: return SampleFormat::f32;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE: return SampleFormat::i24;
    default: return std::nullopt;
  }
}

pa_sample_format_t pulse_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::u8: return PA_SAMPLE_U8;
    case SampleFormat::i16: return PA_SAMPLE_S16NE;
    case SampleFormat::i32: return PA_SAMPLE_S32NE;
    // Meant for f32. i24 would land here as well, so it has to be refused before a stream is
    // opened.
    default: return PA_SAMPLE_FLOAT32NE;
  }
}

class Connection;

// One recording stream. It registers its own address with PulseAudio, so it must stay at that
// address until its destructor has removed the callbacks.
class PulseStream final : public CaptureStream {
 public:
  PulseStream(std::shared_ptr<Connection> connection, pa_stream* stream, OnFrames on_frames, OnStreamError on_error)
      : connection_(std::move(connection)), stream_(stream), on_frames_(std::move(on_frames)),
        on_error_(std::move(on_error)) {}
  ~PulseStream() override;
  std::expected<void, Failure> start() override;
  void attach();

 private:
  // Both callbacks run on the loop's thread with its lock held, so the handlers they call must be
  // quick and must not destroy the stream: closing the last user of the connection would stop the
  // loop from its own thread.
  static void on_read(pa_stream* s, std::size_t, void* user);
  static void on_state(pa_stream* s, void* user);
  std::shared_ptr<Connection> connection_;
  pa_stream* stream_;
  OnFrames on_frames_;
  OnStreamError on_error_;
  // Set once start() has succeeded; until then on_state reports no failure through on_error_.
  bool running_ = false;
};

// A connection to the sound server, with its own thread.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs without the lock, because stopping waits for the loop's thread to end and that thread may
  // need the lock. Once it has ended no callback can run, so the context can be released without
  // locking. This also cleans up after a connect() that failed halfway.
  ~Connection() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }

  std::expected<void, Failure> connect() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return failure(std::string(kNotAllowed), {"the sound server's loop cannot be made"});
    pa_threaded_mainloop_set_name(loop_, "dictation-pulse");
    // Taken before the thread starts, so no state change can slip by between reading the state and
    // waiting for it.
    Lock lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quillvane dictation");
    if (context_ == nullptr) return failure(std::string(kNotAllowed), {"the sound server's context cannot be made"});
    pa_context_set_state_callback(context_, &Connection::on_context_state, loop_);
    // NOAUTOSPAWN makes a missing server an error instead of launching one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
      return failure(std::string(kNotAllowed), {error_text()});
    }
    // A signal only says that something changed, so the state is read again after each wake.
    // Waiting releases the lock, which lets the loop's thread make progress.
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return {};
      if (!PA_CONTEXT_IS_GOOD(state)) return failure(std::string(kNotAllowed), {error_text()});
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // Two round trips: the server's info gives the default source's name, then the name gives its
  // sample spec and channel map. The callbacks copy what they need, since the server's structures
  // are valid only during the call. `found` can live on the stack because wait() does not return
  // while an operation is running.
  std::expected<std::pair<CaptureFormat, pa_channel_map>, Failure> default_source() {
    Lock lock(loop_);
    struct Found {
      pa_threaded_mainloop* loop;
      std::string name;
      std::optional<pa_sample_spec> spec;
      pa_channel_map map{};
    } found{loop_, {}, {}, {}};
    wait(pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* user) {
          auto* f = static_cast<Found*>(user);
          if (info != nullptr && info->default_source_name != nullptr) f->name = info->default_source_name;
          pa_threaded_mainloop_signal(f->loop, 0);
        },
        &found));
    if (found.name.empty()) return failure("no microphone found");
    wait(pa_context_get_source_info_by_name(
        context_, found.name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
          auto* f = static_cast<Found*>(user);
          // The callback comes once with the source and once more with eol set and no info; an
          // error also arrives with eol nonzero and leaves spec empty.
          if (eol == 0 && info != nullptr) {
            f->spec = info->sample_spec;
            f->map = info->channel_map;
          }
          pa_threaded_mainloop_signal(f->loop, 0);
        },
        &found));
    if (!found.spec) return failure("no microphone found");
    auto format = format_of(found.spec->format);
    if (!format) return failure(std::string(kNotAllowed), {"the sound server names an unknown sample format"});
    return std::make_pair(CaptureFormat{*format, found.spec->channels, found.spec->rate}, found.map);
  }

  std::expected<std::unique_ptr<CaptureStream>, Failure> open(const CaptureFormat& format, const pa_channel_map& map,
                                                              OnFrames on_frames, OnStreamError on_error) {
    Lock lock(loop_);
    const pa_sample_spec spec{pulse_format(format.format), format.rate, static_cast<std::uint8_t>(format.channels)};
    pa_stream* stream = pa_stream_new(context_, "dictation", &spec, pa_channel_map_valid(&map) != 0 ? &map : nullptr);
    if (stream == nullptr) return failure(std::string(kNotAllowed), {error_text()});
    // From here the PulseStream owns `stream`. An early return below destroys it, which calls
    // close() while this lock is still held; that works because the loop's lock is recursive.
    auto built = std::make_unique<PulseStream>(shared_from_this(), stream, std::move(on_frames), std::move(on_error));
    // Done before connecting, so the state changes that the loop below waits for are signalled.
    built->attach();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // For 48,000 Hz stereo in 16 bits, 20 ms is 960 frames of 4 bytes, so 3,840 bytes.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &spec));
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // Corked, the stream connects without delivering sound until start(). ADJUST_LATENCY asks the
    // server to fit the source's own latency to the fragment size.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream, nullptr, &attr, flags) < 0) {
      return failure(std::string(kNotAllowed), {error_text()});
    }
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return failure(std::string(kNotAllowed), {error_text()});
      pa_threaded_mainloop_wait(loop_);
    }
    return built;
  }

  std::expected<void, Failure> uncork(pa_stream* stream) {
    Lock lock(loop_);
    struct Done {
      pa_threaded_mainloop* loop;
      // Stays 0 if the request could not be made or was cancelled, so both count as failure.
      int success = 0;
    } done{loop_};
    wait(pa_stream_cork(
        stream, 0,
        [](pa_stream*, int success, void* user) {
          auto* d = static_cast<Done*>(user);
          d->success = success;
          pa_threaded_mainloop_signal(d->loop, 0);
        },
        &done));
    if (done.success == 0) return failure("couldn't start the microphone", {error_text()});
    return {};
  }

  // Removes the callbacks first, under the lock, so none is running or can start with a pointer to
  // the stream once this returns, and disconnecting triggers no state callback.
  void close(pa_stream* stream) {
    Lock lock(loop_);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }

  pa_threaded_mainloop* loop() const { return loop_; }

 private:
  // The loop's lock, held while talking to the server from outside the loop's thread.
  class Lock {
   public:
    explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  static void on_context_state(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  // Waits, under the loop's lock, for an operation to finish.
  void wait(pa_operation* op) {
    // No operation means the request was refused at once; the caller sees its result unchanged and
    // reports that. Otherwise the loop ends when the operation is done or cancelled, and each
    // operation's callback must signal or this would sleep on.
    if (op == nullptr) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
  }

  std::string error_text() const {
    return pa_strerror(context_ != nullptr ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

void PulseStream::attach() {
  pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
  pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
}

// connection_ is released only after this body, so the loop still exists while the stream is
// closed.
PulseStream::~PulseStream() { connection_->close(stream_); }

std::expected<void, Failure> PulseStream::start() {
  auto started = connection_->uncork(stream_);
  running_ = started.has_value();
  return started;
}

void PulseStream::on_read(pa_stream* s, std::size_t, void* user) {
  auto* self = static_cast<PulseStream*>(user);
  const void* data = nullptr;
  std::size_t bytes = 0;
  // A size of 0 means the buffer is empty, and then there is nothing to drop. A hole has a size
  // but no data, and must still be dropped or the loop would meet it again.
  while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
    // The bytes belong to PulseAudio and are valid only until the drop, so the handler must copy
    // what it keeps.
    if (data != nullptr) self->on_frames_(std::span(static_cast<const std::byte*>(data), bytes));  // else a hole
    pa_stream_drop(s);
  }
}

void PulseStream::on_state(pa_stream* s, void* user) {
  auto* self = static_cast<PulseStream*>(user);
  // Wakes open(), which waits for the stream to become ready or fail.
  pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  // Failures while opening are given by open()'s own result, so only a stream already started
  // reports here.
  if (self->running_ && pa_stream_get_state(s) == PA_STREAM_FAILED) {
    self->on_error_(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
  }
}

class PulseMicrophone final : public Microphone {
 public:
  std::expected<CaptureFormat, Failure> default_format() override {
    if (!connection_) {
      auto connection = std::make_shared<Connection>();
      if (auto connected = connection->connect(); !connected) return std::unexpected(connected.error());
      // Kept only once connected, so after a failed attempt the next call tries again with a fresh
      // connection.
      connection_ = std::move(connection);
    }
    auto source = connection_->default_source();
    if (!source) return std::unexpected(source.error());
    // Remembered for open(), because CaptureFormat carries only the number of channels and not
    // their layout.
    map_ = source->second;
    return source->first;
  }

  std::expected<std::unique_ptr<CaptureStream>, Failure> open(const CaptureFormat& format, OnFrames on_frames,
                                                              OnStreamError on_error) override {
    if (!connection_) {
      // Called for the connection and the channel map; the format it finds is not used, and the
      // caller's is opened.
      if (auto found = default_format(); !found) return std::unexpected(found.error());
    }
    // A stream needs a map with as many channels as its spec. If the source is stereo and one
    // channel is asked for, the remembered map is replaced by a default layout for one.
    if (map_.channels != format.channels) pa_channel_map_init_auto(&map_, format.channels, PA_CHANNEL_MAP_DEFAULT);
    return connection_->open(format, map_, std::move(on_frames), std::move(on_error));
  }

 private:
  std::shared_ptr<Connection> connection_;
  pa_channel_map map_{};
};

}  // namespace

std::unique_ptr<Microphone> system_microphone() { return std::make_unique<PulseMicrophone>(); }

}  // namespace qv::dictation
