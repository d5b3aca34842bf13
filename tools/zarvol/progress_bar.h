// The progress bar on standard error: drawn only when standard error is a terminal.
#pragma once

// Draws the bar for current of total (nothing for a total of 0 or less); the line ends when
// current reaches total. Redrawn only when the shown percentage changes.
void DrawProgress(int current, int total);

// Ends a bar line that is still open, so that other text starts on a line of its own.
void EndProgressLine();

// As EndProgressLine, safe inside a signal handler.
void EndProgressLineInSignal();
