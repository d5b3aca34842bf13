// Text-state operators of the content interpreter and the call of the glyph checks.
#pragma once

#include <cstdint>

class PDFDOC;

// "Td", "TD", "T*": the text line matrix moved in its own space and copied into the text matrix.
void MoveTextPosition(PDFDOC* doc, int64_t serial);
// "Tf": the size and the font (looked up in the Font resources) into the current state.
void SetTextFont(PDFDOC* doc);
// "Tj", "TJ", "'", '"': pops its own operands. The glyph checks come later; for now it only
// moves the text position as "'" and '"' require.
void CheckTextOperator(PDFDOC* doc, int64_t serial);
