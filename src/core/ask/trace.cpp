/*
 * Turns the notes an answer touched into an ordered list of jumps. The caller owns the lit list
 * and grows it through light; lit_event then reduces it to id and weight pairs, sorts them and
 * hands them to routes, which searches breadth-first from a note to the nearest one already
 * reached. Order matters there, because a routed note becomes a target for those after it. No
 * state survives between calls.
 */
#include "core/ask/trace.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "core/ask/interfaces.h"

namespace qv::trace {
namespace {

constexpr int kMaxHops = 3;

}  // namespace

void light(LitList& lit, const NoteSummary& note, double strength, bool hit) {
  for (auto& entry : lit) {
    if (entry.note.id != note.id) continue;
    if (!std::isnan(strength)) entry.strength = std::max(entry.strength, strength);
    entry.hit = entry.hit || hit;
    return;
  }
  lit.push_back(LitNote{note, strength, hit});
}

void light_hit(LitList& lit, const NoteSummary& note) { light(lit, note, 1.0, true); }

std::vector<std::pair<std::string, double>> weights(const LitList& lit,
                                                    std::optional<std::span<const ask::Source>> cited) {
  std::vector<std::pair<std::string, double>> out;
  out.reserve(lit.size());
  for (const auto& entry : lit) {
    double w = entry.strength;
    if (cited) {
      const bool is_cited = std::any_of(cited->begin(), cited->end(),
                                        [&](const ask::Source& s) { return s.note_id == entry.note.id; });
      // The strength plays no part once a cited list is given: a hit note lit at 1.0 drops to 0.3
      // when the answer cites only others.
      w = is_cited ? 1.0 : entry.hit ? 0.3 : 0.08;
    }
    out.emplace_back(entry.note.id, w);
  }
  return out;
}

std::vector<TraceStep> routes(std::span<const std::pair<std::string, double>> order, const Graph& graph) {
  std::unordered_map<std::string, std::vector<std::string>> neighbours;
  for (const auto& edge : graph.edges) {
    neighbours[edge.source].push_back(edge.target);
    neighbours[edge.target].push_back(edge.source);
  }
  for (auto& [id, list] : neighbours) {
    // Sorting makes the choice between equally short paths depend on note ids, not on the order of
    // the graph's edges.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  std::unordered_map<std::string, double> weight;
  for (const auto& [id, w] : order) {
    auto [it, fresh] = weight.emplace(id, w);
    if (!fresh) it->second = std::max(it->second, w);
  }

  std::unordered_set<std::string> reached;
  std::vector<TraceStep> steps;
  for (const auto& [id, w] : order) {
    // An earlier route may have passed through this note and already given it a step with its own
    // weight.
    if (reached.contains(id)) continue;
    std::optional<std::string> meeting;
    std::unordered_map<std::string, std::string> came_from;  // note -> the note it was reached from
    if (!reached.empty()) {
      came_from.emplace(id, std::string());
      std::deque<std::pair<std::string, int>> queue{{id, 0}};
      while (!queue.empty() && !meeting) {
        auto [note, depth] = std::move(queue.front());
        queue.pop_front();
        // A note at depth 3 is not expanded, so a meeting three links away is still found, from
        // depth 2.
        if (depth >= kMaxHops) continue;
        auto it = neighbours.find(note);
        if (it == neighbours.end()) continue;
        for (const auto& next : it->second) {
          if (!came_from.emplace(next, note).second) continue;
          if (reached.contains(next)) {
            meeting = next;
            break;
          }
          queue.emplace_back(next, depth + 1);
        }
      }
    }
    if (!meeting) {
      reached.insert(id);
      steps.push_back(TraceStep{std::nullopt, id, w, false});
      continue;
    }
    // From the meeting note back along the search's path to the new note.
    std::string from = *meeting;
    // If B is reached and the search from D went D, X, B, the steps come out as B to X, then X to
    // D, so a step starts at a note already reached. X counts as via, with weight 0, unless it is
    // in the order itself.
    while (from != id) {
      const std::string to = came_from.at(from);
      auto known = weight.find(to);
      const bool via = known == weight.end();
      reached.insert(to);
      steps.push_back(TraceStep{from, to, via ? 0.0 : known->second, via});
      from = to;
    }
  }
  return steps;
}

std::vector<TraceStep> lit_event(const LitList& lit, ask::NotesSource& notes,
                                 std::optional<std::span<const ask::Source>> cited) {
  auto graph = notes.graph();
  if (!graph) return {};
  auto order = weights(lit, cited);
  // With a cited list only three weights exist, so ties are common and keep the order of first
  // lighting.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return routes(order, *graph);
}

}  // namespace qv::trace
