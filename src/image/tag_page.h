// The host's page-structure commands and the per-page tables that join them to the content.
//
// The host describes a page as an array of int32 values (the pageStructure hook, zarvol.h):
// (t, n) pairs name runs of n glyphs of shown string t, -1 to -4 open Table, TR, TH and TD, -5
// returns to page level, -6 ends a paragraph, -7 lists the images of a Figure, -8 gives its
// alternate text in UTF-16 units and -9 its layout box. ReadFragments reads the array before the
// content is re-tagged, so the re-tagger knows where each fragment begins and ends and which images
// are figures; the re-tagger gives them MCIDs; ApplyHostStructure reads the array again and builds
// the elements with those MCIDs as kids.
#pragma once

#include <cstdint>

#include "engine/growarray.h"
#include "engine/pdfobj.h"
#include "image/tag_structure.h"

class PDFDOC;

// The array the host gave for one page; values is null (and count 0) when it gave none.
struct HOSTSTRUCTURE {
  const int32_t* values = nullptr;
  int count = 0;
};

// Asks the host for the page's array. A missing hook, an array left null or a count below 1 give
// none: the count never makes a null array readable.
HOSTSTRUCTURE AskPageStructure(int pageIndex);
// Ends the run: the hook is called once more with -1 and null.
void EndPageStructure();

// One text fragment of the host's array, or the sentinel record (textOp -1, origin 0) that keeps
// slot 0 of the sorted table.
struct FRAGMENT {
  int32_t textOp;        // shown string number (t)
  int32_t length;        // glyph count (n)
  int32_t occurrence;    // earlier fragments of the same string in the array
  int32_t origin;        // 1, 2, ... in array order
  int32_t group;         // negative values before it in the array
  int32_t position;      // in sorted slot k: the sorted slot of the fragment of origin k
  int32_t mcid;          // -1 until the re-tagger gives one
  int32_t structParent;  // key of the content showing it, -1 until tagged
};

// The fragments of one shown string: the lowest sorted slot and how many there are.
struct TEXTOPENTRY {
  int32_t first;
  int32_t count;
};

// Image tags: 0 untagged, kImageNamed for an image a -7 command lists, kImageTagged | MCID once
// the re-tagger marked it.
struct IMAGEENTRY {
  int32_t tag;
  int32_t structParent;
};
constexpr int32_t kImageNamed = 1;
constexpr int32_t kImageTagged = 0x40000000;

// By string number, then occurrence: -1, 0 or 1.
int CompareFragments(const FRAGMENT& a, const FRAGMENT& b);

// One per tagging run, reused for every page. A page or form XObject whose content is re-tagged
// is the owner; its MCIDs count from 0 under one struct-parent key.
struct TAGPAGE {
  GROWARRAY<FRAGMENT> fragments;   // sorted; slot 0 the sentinel
  GROWARRAY<TEXTOPENTRY> textOps;  // by shown-string number, textOpCount filled
  GROWARRAY<IMAGEENTRY> images;    // by image number, imageCount filled
  GROWARRAY<PDFOBJ> owners;        // by struct-parent key - structParentBase
  PDFOBJ owner;
  PARENTTREE* parentTree = nullptr;
  int32_t fragmentCount = 0;  // records, the sentinel included
  int32_t textOpCount = 0;
  int32_t imageCount = 0;
  int32_t nextMcid = 0;       // the owner's next MCID
  int32_t textIndex = 0;      // next shown-string number (run on through forms)
  int32_t structParent = -1;  // the owner's key, -1 until its first MCID
  int32_t structParentBase = 0;
  int32_t imageIndex = 0;     // next image number (run on through forms)
  int32_t lastMcid = -1;      // the marked content last added by ApplyHostStructure
  int32_t lastStructParent = -1;

  explicit TAGPAGE(PARENTTREE& tree) : parentTree(&tree) {}
  ~TAGPAGE() { Release(); }
  TAGPAGE(const TAGPAGE&) = delete;
  TAGPAGE& operator=(const TAGPAGE&) = delete;

  // First reading, before the page's content is re-tagged: the fragments sorted by string and
  // occurrence, each string's first slot and count, the images -7 names. A null array is empty.
  void ReadFragments(const int32_t* array, int count);
  // The fragments of a shown string; {0, 0} for a string no fragment names.
  TEXTOPENTRY TextOp(int32_t textNumber) const;
  // The owner's key, taken from the ParentTree when it has none yet.
  int32_t OwnerKey();
  // The fragment in the sorted slot gets the owner's next MCID (nothing for slot 0 or beyond).
  void AssignMCID(int32_t slot);
  // The image gets the owner's next MCID when a -7 command named it: that MCID, or -1 (the
  // image is then an artifact).
  int32_t AssignImageMCID(int32_t imageNumber);
  // Begins the content of a page or form XObject (numbering from MCID 0, no key yet).
  void SetPage(const PDFOBJ& ownerValue);
  // Ends it: when it got MCIDs, a parent array of that many nulls under its key and the owner's
  // /StructParents.
  void FinishPage(PDFDOC* doc);
  // One marked-content reference to the current element: the MCID itself (and the element's /Pg)
  // when the key's owner is the current page, else an /MCR dictionary with the owner as /Stm.
  // The key's parent array names the current element at the MCID.
  void AddMarkedContent(int32_t mcid, int32_t key, PDFDOC* doc);
  void Release();
};

// Second reading, after the page's content was re-tagged: the host's elements under the current
// element (the page level), with the fragments' and figures' marked content as their kids.
void ApplyHostStructure(PDFDOC* doc, const int32_t* array, int count, TAGPAGE& page);
// -8: /Alt of the last Figure, one byte per unit when every unit is 0-21, 23, 32-126 or 179-255,
// else UTF-16BE after FE FF (low 16 bits of each unit). Nothing goes on the operand stack.
void SetAltText(PDFDOC* doc, const int32_t* units, int n);
// -9: /A << /BBox [x0 y0 x1 y1] /O /Layout >> of the last Figure.
void SetLayoutBBox(PDFDOC* doc, const int32_t* box);
