// Every bound the XMP processor puts on a packet it reads. A packet is outside input: each bound
// ends the read with a finding instead of letting a hostile packet take the stack, the memory or
// quadratic time.
#pragma once

#include <cstdint>

// Decoded bytes of one packet; a larger packet is finding 122 and is not parsed.
constexpr int64_t kMaxXmpPacketBytes = int64_t{64} << 20;
// Elements open at once. The reader recurses once per element, so this bounds its stack; the
// deepest real packets nest about a dozen levels.
constexpr int32_t kMaxXmpDepth = 256;
// Attributes of one start tag and namespace declarations in force: both are searched linearly
// per attribute.
constexpr int32_t kMaxXmpAttributes = 16384;
constexpr int32_t kMaxXmpNamespaces = 1024;
// Triples one read may store.
constexpr int64_t kMaxXmpTriples = int64_t{1} << 22;
// Structures inside structures that validation follows from one property (a chain of nodes
// naming each other by rdf:resource is not bounded by the element depth).
constexpr int32_t kMaxXmpValueDepth = 64;
