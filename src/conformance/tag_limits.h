// Every bound the tagged-PDF checks put on a structure they walk. The structure tree, the
// ParentTree, the RoleMap and table attributes are outside input: each bound ends a walk with a
// finding or clamps a value, never a deep recursion, an endless loop or an unbounded allocation.
#pragma once

#include <cstdint>

// Levels of structure elements below the root that the element walk follows (the walk keeps its
// own stack); a deeper element is finding 156 and its kids are not walked.
constexpr int kMaxStructureDepth = 4096;
// Steps a structure type takes through the RoleMap before it counts as not standard (a cycle).
constexpr int kMaxRoleMapSteps = 1000;
// /P links followed up from a ParentTree element when its ancestors' types are asked for.
constexpr int kMaxStructParentSteps = 1000;
// THead, TBody and TFoot groups nested inside one another that the table grid follows.
constexpr int kMaxTableGroupDepth = 32;
// A cell spans at most this many rows or columns; a larger (or a non-positive) span is a finding
// and is clamped.
constexpr int kMaxTableSpan = 1000;
// Grid columns one table row may take, spans included.
constexpr int kMaxTableColumns = 1 << 16;
