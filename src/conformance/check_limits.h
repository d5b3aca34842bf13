// Every bound the document-level and annotation checks put on what a file can nest:
// optional-content orders, embedded documents and Popup chains, and the colour uses kept for replay. Each is outside input; a bound
// ends the walk with a finding or leaves the rest unsearched, never a deep recursion or an
// unbounded copy.
#pragma once

#include <cstddef>
#include <cstdint>

// Arrays inside an optional-content /Order searched for a group.
constexpr int kMaxOrderNesting = 20;
// Documents embedded in embedded documents that are opened and checked; a deeper one is not
// shown to conform (266).
constexpr int kMaxNestedDocuments = 4;
// Decoded bytes of one embedded document copied into memory for its check; a larger one (a
// Flate bomb among them) is 266 without being read further.
constexpr int64_t kMaxEmbeddedDocumentBytes = int64_t{256} << 20;
// Annotations followed through /Popup from one annotation of a page (each once); a real chain
// has one link.
constexpr int kMaxPopupChain = 64;
// Uncovered colour uses a page pass keeps for the pass that reports them; a pass that meets more
// is walked again instead of replayed.
constexpr size_t kMaxKeptColorUses = size_t{1} << 20;
// Pages of such a pass kept (a few hundred bytes each).
constexpr size_t kMaxKeptPassPages = size_t{1} << 17;
