// The real desktop application's window under a virtual X server (software rendering), driven as
// a person would: keys through XTest, and what reaches the screen read back from the window.
//
//   app_window_bench typing [notes]   key-to-paint while typing in the quick switcher and in a
//                                     note's editor (default 10,000 generated notes): for each key,
//                                     the time from sending it to the first frame on the screen in
//                                     which the focused field shows it; p50, p95 and the worst key.
//                                     The editor also with a pause after each word (the note
//                                     saves, the cortex's change comes back) and in link
//                                     completion ("[[" and letters, with the time until its list
//                                     is still). Also the time from Enter in the switcher to the
//                                     note's text, for the first note opened and for another.
//   app_window_bench memory [notes]   the resident (RSS), proportional (PSS) and private (USS)
//                                     memory of the application's own process, its web process and
//                                     its network process, idle after start (default 200 generated
//                                     notes), each by what holds it (Mesa and LLVM, WebKit, the
//                                     allocator's heap, other anonymous memory...) and its
//                                     largest mappings.
//   app_window_bench graph [notes] [space|flat]
//                                     the memory graph of a cortex (default 10,000 generated
//                                     notes with about three links each), in space (the default
//                                     view, where a drag orbits) or flat (where a drag pans): the
//                                     time from the start until its layout is at rest, then for
//                                     each pointer move while the graph is dragged about, and
//                                     each wheel step zooming it, the time until the window shows
//                                     its frame (p50, p95, the worst, frames/s), and the page's
//                                     own frames meanwhile (the time between them, the engine's
//                                     script time in each, its labels' part); then, the page
//                                     reloaded, the time from its `graph` request to the graph's
//                                     first drawn frame, and the web process's memory with that
//                                     graph open.
//
// A key counts as painted once the focused field's pixels change. Nothing else changes them: the
// application runs with GTK's caret blinking and animations off (reduced motion for the page),
// so a blinking caret is never taken for a paint. Likewise a graph's frame counts as shown once a
// band across the middle of its drawing changes.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "app/support/app_run.h"
#include "base/read_file.h"
#include "corpus.h"

// After the project's headers: Xlib's macros (Status, None, Bool) would change their meaning.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qv::testing::GuiSession;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A fresh folder for one run, removed at the end.
struct Folder {
  fs::path path;
  Folder() {
    std::string t = (fs::temp_directory_path() / "qv-window-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The application started on a cortex of `notes` generated notes (or of the notes given), its
// shell drawn and What's new closed, and the host's first sync over (the host and the web process
// idle).
class AppWindow {
 public:
  AppWindow(const Folder& dir, std::size_t notes) : AppWindow(dir, qv::bench::make_corpus(notes)) {}
  // On the given notes, with more variables in the application's environment.
  AppWindow(const Folder& dir, const std::vector<qv::bench::CorpusNote>& corpus, std::map<std::string, std::string> env = {})
      : dir_(dir.path), session_(dir.path / "session") {
    qv::bench::write_corpus(dir_ / "Cortex", corpus);
    write(dir_ / "config/settings.json", R"({"user_name": "Ann"})");
    write(dir_ / "session/home/.config/gtk-3.0/settings.ini",
          "[Settings]\ngtk-cursor-blink = false\ngtk-enable-animations = false\n");
    log_ = dir_ / "app.log";
    if (!session_.ready()) return;
    env.merge(qv::testing::app_env(dir_));
    pid_ = session_.start({qv::testing::app_program()}, env, log_);
  }
  ~AppWindow() { qv::testing::stop_app(session_, pid_, dir_); }

  bool start() {
    started_ = Clock::now();
    if (pid_ <= 0 || !qv::testing::wait_for_text(log_, "QVSHELL {", 120s)) return false;
    if (qv::testing::report_after(log_, "QVDIALOG", 1, 60s) == "\"What's new\"") {
      if (press("Escape") != 0 || qv::testing::report_after(log_, "QVDIALOG", 2) != "null") return false;
    }
    settle();
    return true;
  }

  // Waits (at most two minutes) until the host and the web process have used no more than 5% of a
  // core for two seconds.
  void settle() {
    std::vector<pid_t> watched = children();
    if (auto host = host_pid()) watched.push_back(*host);
    auto ticks = [&] {
      long total = 0;
      for (pid_t p : watched) total += cpu_ticks(p);
      return total;
    };
    const long per_second = ::sysconf(_SC_CLK_TCK);
    long before = ticks();
    for (int i = 0; i < 60; ++i) {
      std::this_thread::sleep_for(2s);
      long now = ticks();
      if (now - before <= per_second * 2 / 20) return;
      before = now;
    }
  }

  std::optional<int> press(const std::string& keys) { return qv::testing::press(session_, dir_, keys); }
  GuiSession& session() { return session_; }
  const fs::path& log() const { return log_; }
  pid_t pid() const { return pid_; }

  // The application's children (its web and network processes).
  std::vector<pid_t> children() const {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
      pid_t p = std::atoi(e.path().filename().c_str());
      if (p > 0 && parent_of(p) == pid_) out.push_back(p);
    }
    return out;
  }

  static std::string name_of(pid_t p) {
    auto text = qv::lib::read_file(fs::path("/proc") / std::to_string(p) / "comm");
    if (!text) return "?";
    std::string n = *text;
    while (!n.empty() && n.back() == '\n') n.pop_back();
    return n;
  }

 private:
  static std::string stat_of(pid_t p) {
    auto text = qv::lib::read_file(fs::path("/proc") / std::to_string(p) / "stat");
    return text ? *text : "";
  }
  // Fields after the command's closing parenthesis.
  static std::vector<std::string> stat_fields(pid_t p) {
    std::string s = stat_of(p);
    auto close = s.rfind(')');
    std::vector<std::string> out;
    if (close == std::string::npos) return out;
    std::istringstream in(s.substr(close + 2));
    for (std::string f; in >> f;) out.push_back(f);
    return out;
  }
  static pid_t parent_of(pid_t p) {
    auto f = stat_fields(p);
    return f.size() > 1 ? std::atoi(f[1].c_str()) : -1;
  }
  static long cpu_ticks(pid_t p) {
    auto f = stat_fields(p);
    return f.size() > 12 ? std::atol(f[11].c_str()) + std::atol(f[12].c_str()) : 0;
  }
  std::optional<pid_t> host_pid() const {
    auto text = qv::lib::read_file(dir_ / "data/server.json");
    if (!text) return std::nullopt;
    auto at = text->find("\"pid\"");
    if (at == std::string::npos) return std::nullopt;
    at = text->find_first_of("0123456789", at);
    return at == std::string::npos ? std::nullopt : std::optional<pid_t>(std::atoi(text->c_str() + at));
  }

  fs::path dir_;
  GuiSession session_;
  fs::path log_;
  pid_t pid_ = -1;
  Clock::time_point started_;
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

// The application's window on the X display, its keys sent through XTest and its pixels read.
class Screen {
 public:
  explicit Screen(GuiSession& session) {
    auto env = session.env();
    display_ = XOpenDisplay(env["DISPLAY"].c_str());
    auto id = session.output({"xdotool", "search", "--name", "^Quillvane$"});
    if (id && !id->empty()) window_ = std::strtoul(id->c_str(), nullptr, 10);
  }
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  bool ready() const { return display_ && window_; }

  std::vector<char> pixels(const Box& b) {
    XImage* image = XGetImage(display_, window_, b.x, b.y, b.width, b.height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<char> out(image->data, image->data + image->bytes_per_line * image->height);
    XDestroyImage(image);
    return out;
  }

  // Sends one character's key and waits (at most 5 s) for the box to show it; the milliseconds
  // it took, none when it never did. With `settled`, also the time of the box's last change
  // before it stayed still for 200 ms (what follows the key, such as a list of completions).
  std::optional<double> type_and_wait(char c, const Box& box, std::optional<double>* settled = nullptr) {
    const std::string name = c == ' ' ? "space" : c == '[' ? "bracketleft" : std::string(1, c);
    KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name.c_str()));
    auto before = pixels(box);
    auto sent = Clock::now();
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
    auto first = changed(box, before, sent, 5000);
    if (settled) *settled = first ? still(box, sent, 200, 5000) : std::nullopt;
    return first;
  }

  // The pointer to (x, y) of the window, with the primary button held when `held`.
  void pointer(int x, int y) {
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display_, -1, rx, ry, CurrentTime);
    XFlush(display_);
  }
  void button(unsigned int which, bool down) {
    XTestFakeButtonEvent(display_, which, down ? True : False, CurrentTime);
    XFlush(display_);
  }

  // Waits (at most `limit_ms`) for the box to differ from `before`; the milliseconds since `from`.
  std::optional<double> changed(const Box& box, const std::vector<char>& before, Clock::time_point from, double limit_ms) {
    while (ms_since(from) < limit_ms) {
      if (pixels(box) != before) return ms_since(from);
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  // Waits (at most `limit_ms`) until the box has not changed for `quiet_ms`; the milliseconds
  // from `from` to its last change.
  std::optional<double> still(const Box& box, Clock::time_point from, double quiet_ms, double limit_ms) {
    auto shown = pixels(box);
    double last = ms_since(from);
    while (ms_since(from) < limit_ms) {
      std::this_thread::sleep_for(1ms);
      auto now = pixels(box);
      if (now != shown) {
        shown = std::move(now);
        last = ms_since(from);
      } else if (ms_since(from) - last >= quiet_ms) {
        return last;
      }
    }
    return std::nullopt;
  }

 private:
  Display* display_ = nullptr;
  ::Window window_ = 0;
};

std::optional<Box> focus_box(const fs::path& log, const std::string& element) {
  // The focus reported last, or the next report, is on `element`.
  const std::size_t seen = qv::testing::reports(qv::testing::read_log(log), "QVFOCUS").size();
  auto v = qv::testing::wait_report(
      log, "QVFOCUS", [&](const qv::json::Value& b) { return b["element"] == element; }, 30s, seen ? seen - 1 : 0);
  if (!v) return std::nullopt;
  return Box{(*v)["x"].get<int>(), (*v)["y"].get<int>(), (*v)["width"].get<int>(), (*v)["height"].get<int>()};
}

std::optional<Box> graph_box(const fs::path& log, std::chrono::seconds limit) {
  auto v = qv::testing::wait_report(log, "QVGRAPH", [](const qv::json::Value&) { return true; }, limit);
  if (!v) return std::nullopt;
  const auto& r = (*v)["rect"];
  return Box{r["x"].get<int>(), r["y"].get<int>(), r["w"].get<int>(), r["h"].get<int>()};
}

void print_times(const char* what, std::vector<double> times, std::size_t missed = 0) {
  std::sort(times.begin(), times.end());
  auto at = [&](double q) { return times.empty() ? 0.0 : times[std::min(times.size() - 1, std::size_t(q * times.size()))]; };
  std::printf("%-34s keys %3zu  p50 %6.1f ms  p95 %6.1f ms  max %6.1f ms  within 50 ms %5.1f%%  never painted %zu\n", what,
              times.size(), at(0.5), at(0.95), times.empty() ? 0.0 : times.back(),
              times.empty() ? 0.0 : 100.0 * std::count_if(times.begin(), times.end(), [](double t) { return t <= 50; }) / times.size(),
              missed);
}

// Key times of one kind of typing: the time to each key's first paint, and, where asked, to the
// last change it brought about.
struct Keys {
  std::vector<double> painted;
  std::size_t missed = 0;
  std::vector<double> settled;
};

// Types `text` into the focused box one key at a time, each after the last one painted and a
// pause of `gap`; a key whose pause `pause_after` says is longer (the end of a word, when the
// note saves) waits that long instead.
void type_text(Screen& screen, const Box& box, const std::string& text, Keys& keys, std::chrono::milliseconds gap,
               const std::function<std::chrono::milliseconds(char)>& pause_after = nullptr, bool settle = false) {
  for (char c : text) {
    std::optional<double> settled;
    if (auto t = screen.type_and_wait(c, box, settle ? &settled : nullptr)) {
      keys.painted.push_back(*t);
    } else {
      ++keys.missed;
    }
    if (settled) keys.settled.push_back(*settled);
    std::this_thread::sleep_for(pause_after ? std::max(gap, pause_after(c)) : gap);
  }
}

int typing(std::size_t notes) {
  Folder dir;
  std::printf("cortex: %zu generated notes\n", notes);
  AppWindow app(dir, notes);
  if (!app.start()) {
    std::fprintf(stderr, "the application did not start:\n%s\n", qv::testing::read_log(app.log()).c_str());
    return 1;
  }
  Screen screen(app.session());
  if (!screen.ready()) {
    std::fprintf(stderr, "no X display or window\n");
    return 1;
  }
  const auto gap = 40ms;
  Keys switcher;
  std::vector<double> opened;
  for (int round = 0; round < 3; ++round) {
    if (app.press("ctrl+o") != 0) return 1;
    auto box = focus_box(app.log(), "picker-input");
    if (!box) {
      std::fprintf(stderr, "the quick switcher's field was not focused\n");
      return 1;
    }
    type_text(screen, *box, "note topic", switcher, gap);
    if (round < 2) {
      app.press("Escape");
      app.settle();
      continue;
    }
    // The best match opens: the time until the editor holds its text.
    const std::size_t seen = qv::testing::reports(qv::testing::read_log(app.log()), "QVEDITOR").size();
    auto enter = Clock::now();
    app.press("Return");
    auto text = qv::testing::wait_report(
        app.log(), "QVEDITOR", [](const qv::json::Value& v) { return v["text"].is_string(); }, 60s, seen);
    if (text) opened.push_back(ms_since(enter));
  }
  print_times("quick switcher (\"note topic\" x3)", switcher.painted, switcher.missed);
  for (double t : opened) std::printf("%-34s %.0f ms (xdotool's Enter included)\n", "Enter to the first note's text", t);

  app.settle();
  app.press("ctrl+End");
  auto box = focus_box(app.log(), "cm-content");
  if (!box) {
    std::fprintf(stderr, "the editor was not focused\n");
    return 1;
  }
  Keys editor;
  type_text(screen, *box, " the quick brown fox jumps over the lazy dog and types on", editor, gap);
  print_times("note editor (57 keys)", editor.painted, editor.missed);

  // A person who stops after each word: the note saves 600 ms after the last key, and the next
  // word's keys meet the cortex's change coming back (the tree, the graph and the views read
  // again). The pauses grow from 0.7 to 2 s, so that the next word starts at each stage of it.
  Keys pausing;
  std::vector<double> after_save;
  const std::string words = " now and then the writer stops to think about what comes next";
  std::chrono::milliseconds pause = 550ms;
  bool word_start = false;
  for (char c : words) {
    const std::size_t before = pausing.painted.size();
    if (c == ' ') pause += 150ms;
    type_text(screen, *box, std::string(1, c), pausing, gap, [&](char k) { return k == ' ' ? pause : 0ms; });
    if (word_start && pausing.painted.size() > before) after_save.push_back(pausing.painted.back());
    word_start = c == ' ';
  }
  print_times("editor, saving after each word", pausing.painted, pausing.missed);
  print_times("  the first key after each save", after_save);

  // Link completion: "[[" opens it, each letter ranks the notes again (off the keystroke path);
  // the second figure is the time until the list stops changing after the key.
  app.settle();
  Keys completion;
  type_text(screen, *box, " [[note 4", completion, gap, nullptr, true);
  print_times("link completion (\" [[note 4\")", completion.painted, completion.missed);
  print_times("  until the list is still", completion.settled);
  app.press("Escape");

  // Another note, once the editor's code is there.
  app.settle();
  const std::size_t seen = qv::testing::reports(qv::testing::read_log(app.log()), "QVEDITOR").size();
  if (app.press("ctrl+o") != 0 || !focus_box(app.log(), "picker-input")) return 1;
  qv::testing::in_window(app.session(), dir.path, {"type", "--delay", "40", "Note 77 on the topic"});
  app.settle();
  auto enter = Clock::now();
  app.press("Return");
  if (qv::testing::wait_report(
          app.log(), "QVEDITOR",
          [](const qv::json::Value& v) {
            return v["path"].is_string() && v["path"].get<std::string>().ends_with("n00077.md") && v["text"].is_string();
          },
          60s, seen)) {
    std::printf("%-34s %.0f ms (xdotool's Enter included)\n", "Enter to another note's text", ms_since(enter));
  }
  return 0;
}

void print_web_process(const AppWindow& app, const char* what);

// A cortex shaped like a memory graph's: `count` short notes in topic clusters (one per 110
// notes, at least 12), each linking 2 to 4 earlier notes of its cluster, most of them notes a link
// reaches already, so that clusters grow hubs; 8% link one more note anywhere. About three links
// a note (30,000 for 10,000 notes). Most notes carry their topic's tag, some a second one.
std::vector<qv::bench::CorpusNote> graph_corpus(std::size_t count) {
  static constexpr std::array<std::string_view, 12> topics = {"search", "graph", "editor", "agent", "release", "theme",
                                                              "terminal", "dictation", "host", "fact", "decision", "chat"};
  static constexpr std::array<std::string_view, 7> folders = {"memory", "memory", "memory", "Projects", "Journal", "decisions", "facts"};
  std::mt19937_64 rng(7);
  auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  const std::size_t cluster_count = std::max<std::size_t>(12, count / 110);
  std::vector<std::vector<std::size_t>> members(cluster_count), reached(cluster_count);
  std::vector<bool> is_reached(count);
  auto title = [&](std::size_t i, std::size_t c) { return fmt::format("{} note {}", topics[c % topics.size()], i); };
  std::vector<std::size_t> cluster_of(count);
  std::vector<qv::bench::CorpusNote> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t c = i < cluster_count ? i : below(cluster_count);
    cluster_of[i] = c;
    auto& mine = members[c];
    auto& hubs = reached[c];
    std::vector<std::size_t> linked;
    const std::size_t want = std::min(2 + below(3), mine.size());
    for (std::size_t tries = 0; linked.size() < want && tries < 4 * want; ++tries) {
      const std::size_t to = !hubs.empty() && chance(0.7) ? hubs[below(hubs.size())] : mine[below(mine.size())];
      if (std::find(linked.begin(), linked.end(), to) != linked.end()) continue;
      linked.push_back(to);
      if (!is_reached[to]) hubs.push_back(to), is_reached[to] = true;
    }
    if (!linked.empty() && !is_reached[i]) hubs.push_back(i), is_reached[i] = true;
    if (i >= cluster_count && chance(0.08)) {
      const std::size_t any = below(i);
      if (std::find(linked.begin(), linked.end(), any) == linked.end()) linked.push_back(any);
    }
    mine.push_back(i);
    const std::string_view folder = folders[below(folders.size())];
    std::string t = fmt::format("---\nid: g{:025}\ntitle: \"{}\"\n", i, title(i, c));
    t += fmt::format("tags: [{}{}]\n", chance(0.8) ? topics[c % topics.size()] : "misc", chance(0.15) ? fmt::format(", {}", topics[below(topics.size())]) : "");
    if (folder == "facts") t += "status: valid\nverified: 2025-01-01\n";
    if (folder == "decisions") t += "status: accepted\n";
    if (folder == "memory") t += "source: agent:bench\nkind: note\n";
    t += fmt::format("---\n\n# {}\n\nWhat we know about {}.", title(i, c), topics[c % topics.size()]);
    for (std::size_t to : linked) t += fmt::format(" See [[{}]].", title(to, cluster_of[to]));
    out.push_back({fmt::format("{}/g{:05}.md", folder, i), t + "\n"});
  }
  return out;
}

// The graph mode's page script: it notes every `graph` request the page sends through the bridge
// and when its answer came, and reports ("QVGRAPHOPEN " and JSON) the first frame the home graph
// draws with notes: when its graph was asked for, answered and drawn (the page's clock, ms), and
// how many notes and links it holds. Ctrl+Shift+F9 reloads the page, so the graph opens again
// through an engine that has its cortex open already.
constexpr const char* kGraphPage = R"js((() => {
  if (location.pathname.startsWith("/__test/")) return;
  const report = (tag, v) => console.log(tag + " " + JSON.stringify(v));
  const asked = [];
  const handler = window.webkit.messageHandlers.quillvane;
  const post = handler.postMessage.bind(handler);
  Object.defineProperty(handler, "postMessage", {
    configurable: true,
    value: (message) => {
      const answer = post(message);
      if (typeof message === "string" && message.startsWith("graph\n")) {
        const r = { at: performance.now(), answered: 0, bytes: 0 };
        asked.push(r);
        answer.then(
          (text) => {
            Object.assign(r, { answered: performance.now(), bytes: text.length });
            report("QVGRAPHREAD", { ...r, ok: text[0] === "o", error: text[0] === "o" ? null : text.slice(1, 200) });
          },
          (e) => report("QVGRAPHREAD", { ...r, ok: false, error: String(e) }),
        );
      }
      return answer;
    },
  });
  let opened = false;
  new MutationObserver(() => {
    const g = document.querySelector(".graph-pane .graph");
    const engine = g?.parentElement?.graphEngine;
    const r = asked.filter((x) => x.answered).at(-1);
    if (opened || !r || !engine?.nodes.length || !Number(g.dataset.frames)) return;
    opened = true;
    report("QVGRAPHOPEN", { asked: r.at, answered: r.answered, drawn: performance.now(), bytes: r.bytes, requests: asked.length,
                            notes: engine.nodes.length, links: engine.links.length / 2 });
  }).observe(document, { attributes: true, attributeFilter: ["data-frames"], subtree: true });
  // Between two presses of Ctrl+Shift+F8, the home graph's frames: the time between one drawn
  // frame and the next, the engine's own script time in each (its GL calls included) and the
  // part of it that drew the labels, reported ("QVGRAPHFRAMES" and JSON) at the second press.
  const frames = { on: false, marks: [], work: [], labels: [] };
  const timed = new WeakSet();
  const time = () => {
    const engine = document.querySelector(".graph-pane .graph")?.parentElement?.graphEngine;
    if (!engine || timed.has(engine)) return;
    timed.add(engine);
    const frame = engine.frame;
    engine.frame = () => {
      const began = performance.now();
      frame();
      if (frames.on) frames.work.push(performance.now() - began);
    };
    const draw = engine.labels.draw.bind(engine.labels);
    engine.labels.draw = (...a) => {
      const began = performance.now();
      draw(...a);
      if (frames.on) frames.labels.push(performance.now() - began);
    };
  };
  new MutationObserver((records) => {
    time();
    if (frames.on && records.some((m) => m.target.matches?.(".graph-pane .graph"))) frames.marks.push(performance.now());
  }).observe(document, { attributes: true, attributeFilter: ["data-frames"], subtree: true });
  const pct = (xs, p) => (xs.length ? [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))] : 0);
  addEventListener("keydown", (e) => {
    if (!e.ctrlKey || !e.shiftKey) return;
    if (e.key === "F9") location.reload();
    if (e.key !== "F8") return;
    if (!frames.on) return Object.assign(frames, { on: true, marks: [], work: [], labels: [] });
    frames.on = false;
    const gaps = frames.marks.slice(1).map((t, i) => t - frames.marks[i]);
    report("QVGRAPHFRAMES", { frames: frames.marks.length, gap50: pct(gaps, 0.5), gap95: pct(gaps, 0.95), work50: pct(frames.work, 0.5), work95: pct(frames.work, 0.95),
                              labels50: pct(frames.labels, 0.5), labels95: pct(frames.labels, 0.95), labelsMax: Math.max(0, ...frames.labels),
                              rate: gaps.length ? (1000 * gaps.length) / (frames.marks.at(-1) - frames.marks[0]) : 0 });
  }, true);
})();
)js";

// Frame times while the pointer drags the graph along a loop (one move per shown frame, the next
// move sent as soon as the last one shows), then while the wheel zooms in and out.
int graph(std::size_t notes, bool flat) {
  Folder dir;
  std::printf("cortex: %zu generated notes, about three links each; the graph %s\n", notes, flat ? "flat" : "in space");
  // The flat view is a stored graph setting, put in place before the page reads its settings.
  constexpr const char* kFlat = R"js(localStorage.setItem("quillvane.graphSettings", JSON.stringify({ state: { view: "2d" }, version: 0 }));
)js";
  write(dir.path / "graph.js", std::string(flat ? kFlat : "") + kGraphPage);
  auto began = Clock::now();
  AppWindow app(dir, graph_corpus(notes), {{"QUILLVANE_APP_TEST_SCRIPT", (dir.path / "graph.js").string()}});
  if (!app.start()) {
    std::fprintf(stderr, "the application did not start:\n%s\n", qv::testing::read_log(app.log()).c_str());
    return 1;
  }
  // A page that read the graph before the host's first sync had indexed the notes shows it empty:
  // nothing tells it when the sync is over. It reloads then (start() waited for the host to idle).
  auto reads = qv::testing::reports(qv::testing::read_log(app.log()), "QVGRAPHREAD");
  auto last_read = reads.empty() ? std::nullopt : std::optional(qv::json::parse(reads.back()));
  if (last_read && *last_read && (**last_read)["bytes"].get<double>() < 100) {
    std::printf("the page read an empty graph before the first sync was over, and no change followed: reloaded\n");
    if (app.press("ctrl+shift+F9") != 0) return 1;
  }
  auto rect = graph_box(app.log(), 300s);
  if (!rect) {
    std::fprintf(stderr, "the memory graph never came to rest; the page's reads of the graph:\n");
    for (const auto& line : qv::testing::reports(qv::testing::read_log(app.log()), "QVGRAPHREAD")) std::fprintf(stderr, "  %s\n", line.c_str());
    return 1;
  }
  std::printf("%-34s %.1f s after the start (window, host and first sync included)\n", "graph at rest", ms_since(began) / 1000);
  app.settle();
  Screen screen(app.session());
  if (!screen.ready()) {
    std::fprintf(stderr, "no X display or window\n");
    return 1;
  }
  // Below the settings button: a band across the middle of the drawing.
  const Box band{rect->x, rect->y + rect->height / 2 - 40, rect->width, 80};
  const int cx = rect->x + rect->width / 2;
  const int cy = rect->y + rect->height / 2;
  auto report = [](const char* what, std::vector<double> times, std::size_t missed, double seconds) {
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times.empty() ? 0.0 : times[std::min(times.size() - 1, std::size_t(q * times.size()))]; };
    std::printf("%-34s frames %3zu  p50 %6.1f ms  p95 %6.1f ms  max %6.1f ms  %5.1f frames/s  no frame %zu\n", what,
                times.size(), at(0.5), at(0.95), times.empty() ? 0.0 : times.back(), times.size() / seconds, missed);
  };

  // The page's own account of the frames it drew while `gesture` ran, printed under `what`.
  auto any = [](const qv::json::Value&) { return true; };
  auto page_frames = [&](auto gesture) -> std::optional<qv::json::Value> {
    const std::size_t before = qv::testing::reports(qv::testing::read_log(app.log()), "QVGRAPHFRAMES").size();
    if (app.press("ctrl+shift+F8") != 0) return std::nullopt;
    gesture();
    if (app.press("ctrl+shift+F8") != 0) return std::nullopt;
    return qv::testing::wait_report(app.log(), "QVGRAPHFRAMES", any, 30s, before);
  };
  auto print_frames = [](const char* what, const std::optional<qv::json::Value>& f) {
    if (!f) {
      std::printf("%-34s the page did not report its frames\n", what);
      return;
    }
    auto v = [&](const char* k) { return (*f)[k].get<double>(); };
    std::printf("%-34s frames %3.0f  between frames p50 %6.1f ms  p95 %6.1f ms  %5.1f frames/s;  engine script p50 %5.1f ms  p95 %5.1f ms"
                ", of it labels p50 %4.1f ms  p95 %4.1f ms  max %4.1f ms\n",
                what, v("frames"), v("gap50"), v("gap95"), v("rate"), v("work50"), v("work95"), v("labels50"), v("labels95"), v("labelsMax"));
  };

  std::vector<double> pan;
  std::size_t pan_missed = 0;
  auto start = Clock::now();
  double pan_seconds = 0;
  const auto pan_frames = page_frames([&] {
    screen.pointer(cx, cy);
    std::this_thread::sleep_for(200ms);
    screen.button(1, true);
    start = Clock::now();
    for (int i = 0; i < 240; ++i) {
      auto before = screen.pixels(band);
      auto sent = Clock::now();
      screen.pointer(cx + static_cast<int>(90 * std::sin(i / 12.0)), cy + static_cast<int>(70 * std::cos(i / 17.0)));
      if (auto t = screen.changed(band, before, sent, 2000)) {
        pan.push_back(*t);
      } else {
        ++pan_missed;
      }
    }
    screen.button(1, false);
    pan_seconds = ms_since(start) / 1000;
  });
  report("dragging the graph (240 moves)", pan, pan_missed, pan_seconds);
  print_frames("  the page's frames meanwhile", pan_frames);

  app.settle();
  std::vector<double> zoom;
  std::size_t zoom_missed = 0;
  double zoom_seconds = 0;
  const auto zoom_frames = page_frames([&] {
    start = Clock::now();
    for (int i = 0; i < 60; ++i) {
      auto before = screen.pixels(band);
      auto sent = Clock::now();
      // Buttons 4 and 5 are the wheel's up and down: in for the first half, out after.
      screen.button(i < 30 ? 4 : 5, true);
      screen.button(i < 30 ? 4 : 5, false);
      if (auto t = screen.changed(band, before, sent, 2000)) {
        zoom.push_back(*t);
      } else {
        ++zoom_missed;
      }
    }
    zoom_seconds = ms_since(start) / 1000;
  });
  report("zooming by the wheel (60 steps)", zoom, zoom_missed, zoom_seconds);
  print_frames("  the page's frames meanwhile", zoom_frames);

  // The graph opened again: the page reloads and reads its graph anew, through an engine that
  // has the cortex open and synced already.
  app.settle();
  auto log_now = [&] { return qv::testing::read_log(app.log()); };
  const std::size_t opens = qv::testing::reports(log_now(), "QVGRAPHOPEN").size();
  const std::size_t rests = qv::testing::reports(log_now(), "QVGRAPH").size();
  if (app.press("ctrl+shift+F9") != 0) return 1;
  auto open = qv::testing::wait_report(app.log(), "QVGRAPHOPEN", any, 120s, opens);
  if (!open) {
    std::fprintf(stderr, "the reloaded page never drew its graph\n");
    return 1;
  }
  const auto& o = *open;
  auto ms = [&](const char* k) { return o[k].get<double>(); };
  std::printf("%-34s %.0f ms to the first frame: the read %.0f ms (%.1f MB answered), then %.0f ms to draw; %lld notes, %lld links\n",
              "opening the graph (page reloaded)", ms("drawn") - ms("asked"), ms("answered") - ms("asked"), ms("bytes") / 1e6,
              ms("drawn") - ms("answered"), static_cast<long long>(ms("notes")), static_cast<long long>(ms("links")));
  if (!qv::testing::wait_report(app.log(), "QVGRAPH", any, 300s, rests)) {
    std::fprintf(stderr, "the reopened graph never came to rest\n");
    return 1;
  }
  app.settle();
  // WebKitGTK tells a page nothing of its script heap: the web process's memory stands for it.
  print_web_process(app, "web process, the graph open");
  return 0;
}

// Resident, proportional and unique (private: this process's alone) memory, and the anonymous part.
struct Figures {
  long rss = 0, pss = 0, uss = 0, anonymous = 0;
};

Figures figures(pid_t p) {
  Figures f;
  std::ifstream in(fs::path("/proc") / std::to_string(p) / "smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    long kb = 0;
    fields >> key >> kb;
    if (key == "Rss:") f.rss = kb;
    if (key == "Pss:") f.pss = kb;
    if (key == "Anonymous:") f.anonymous = kb;
    if (key == "Private_Clean:" || key == "Private_Dirty:") f.uss += kb;
  }
  return f;
}

// The memory of the application's web process.
void print_web_process(const AppWindow& app, const char* what) {
  for (pid_t c : app.children()) {
    if (!AppWindow::name_of(c).starts_with("WebKitWebProc")) continue;
    Figures f = figures(c);
    std::printf("%-34s RSS %.1f MB  PSS %.1f MB  USS %.1f MB  anonymous %.1f MB\n", what, f.rss / 1024.0, f.pss / 1024.0,
                f.uss / 1024.0, f.anonymous / 1024.0);
  }
}

// One mapping of a process: its file (or kind), its size and its resident and private kilobytes.
struct Mapping {
  std::string name;
  long size = 0, rss = 0, uss = 0;
};

std::vector<Mapping> mappings(pid_t p) {
  std::ifstream in(fs::path("/proc") / std::to_string(p) / "smaps");
  std::vector<Mapping> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
      std::istringstream fields(line);
      std::string range, skip;
      fields >> range;
      for (int i = 0; i < 4; ++i) fields >> skip;
      Mapping m;
      std::getline(fields >> std::ws, m.name);
      const auto dash = range.find('-');
      m.size = static_cast<long>((std::stoull(range.substr(dash + 1), nullptr, 16) - std::stoull(range.substr(0, dash), nullptr, 16)) / 1024);
      out.push_back(std::move(m));
    } else if (!out.empty() && line.starts_with("Rss:")) {
      out.back().rss = std::atol(line.c_str() + 4);
    } else if (!out.empty() && (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:"))) {
      out.back().uss += std::atol(line.c_str() + 14);
    }
  }
  return out;
}

// What a mapping belongs to. Anonymous memory has no owner to read: JavaScriptCore reserves
// cages of a gigabyte and more, but its heap lives mostly in smaller mappings, beside WebKit's
// own objects, decoded images and fonts, painted tiles and llvmpipe's buffers.
std::string group_of(const Mapping& m) {
  const std::string& n = m.name;
  auto has = [&](std::string_view part) { return n.find(part) != std::string::npos; };
  if (n.empty()) return m.size >= 1024 * 1024 ? "reservations of 1 GB and more" : "other anonymous";
  if (n == "[heap]") return "the allocator's main heap";
  if (has("libLLVM") || has("_dri.so") || has("libgallium") || has("libEGL_mesa") || has("libglapi") || has("libGLX_mesa"))
    return "Mesa and LLVM";
  if (has("libwebkit2gtk") || has("libjavascriptcoregtk")) return "WebKit and JSC";
  if (has("libicu")) return "ICU";
  if (has("libgst")) return "GStreamer";
  if (has("libflite")) return "flite (speech)";
  if (has("/SYSV") || has("/memfd:") || has("/dev/shm")) return "shared memory";
  if (has("quillvane")) return "Quillvane's program";
  if (has("/fonts/") || has(".ttf") || has(".otf")) return "font files";
  if (has("libgtk") || has("libgdk") || has("libglib") || has("libgio") || has("libgobject") || has("libcairo") ||
      has("libpango") || has("libharfbuzz") || has("libpixman"))
    return "GTK, GLib, cairo, pango";
  if (n.starts_with("[")) return "other " + n;
  return "other files";
}

// The process's memory by group (RSS and private), then its largest mappings by private memory.
void breakdown(pid_t p, std::size_t largest) {
  const auto all = mappings(p);
  std::map<std::string, std::pair<long, long>> groups;
  for (const auto& m : all) {
    auto& g = groups[group_of(m)];
    g.first += m.rss;
    g.second += m.uss;
  }
  std::vector<std::pair<std::pair<long, long>, std::string>> order;
  for (auto& [n, kb] : groups) order.emplace_back(kb, n);
  std::sort(order.rbegin(), order.rend());
  for (const auto& [kb, n] : order) {
    if (kb.first >= 512) std::printf("    %-32s RSS %6.1f MB  private %6.1f MB\n", n.c_str(), kb.first / 1024.0, kb.second / 1024.0);
  }
  std::map<std::string, long> by_file;
  for (const auto& m : all) by_file[m.name.empty() ? "(anonymous)" : m.name] += m.uss;
  std::vector<std::pair<long, std::string>> files;
  for (auto& [n, kb] : by_file) files.emplace_back(kb, n);
  std::sort(files.rbegin(), files.rend());
  std::printf("    largest by private memory:\n");
  for (std::size_t i = 0; i < std::min(largest, files.size()); ++i) {
    std::printf("    %7.1f MB  %s\n", files[i].first / 1024.0, files[i].second.c_str());
  }
}

int memory(std::size_t notes) {
  Folder dir;
  std::printf("cortex: %zu generated notes; idle after start\n", notes);
  AppWindow app(dir, notes);
  if (!app.start()) {
    std::fprintf(stderr, "the application did not start:\n%s\n", qv::testing::read_log(app.log()).c_str());
    return 1;
  }
  std::vector<std::pair<std::string, pid_t>> processes{{"application", app.pid()}};
  for (pid_t c : app.children()) processes.emplace_back(AppWindow::name_of(c), c);
  for (const auto& [name, p] : processes) {
    Figures f = figures(p);
    std::printf("%-18s RSS %6.1f MB  PSS %6.1f MB  USS %6.1f MB  anonymous %6.1f MB\n", name.c_str(), f.rss / 1024.0,
                f.pss / 1024.0, f.uss / 1024.0, f.anonymous / 1024.0);
  }
  for (const auto& [name, p] : processes) {
    std::printf("  %s (%d):\n", name.c_str(), static_cast<int>(p));
    breakdown(p, name == "application" ? 12 : 6);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string what = argc > 1 ? argv[1] : "";
  auto notes = [&](std::size_t fallback) { return argc > 2 ? std::strtoul(argv[2], nullptr, 10) : fallback; };
  if (what == "typing") return typing(notes(10000));
  if (what == "memory") return memory(notes(200));
  if (what == "graph") return graph(notes(10000), argc > 3 && std::string_view(argv[3]) == "flat");
  std::fprintf(stderr, "usage: app_window_bench typing|memory|graph [notes] [space|flat]\n");
  return 2;
}
