#pragma once

// The program's waits. Everything runs on one thread: a wait lets every other event run,
// sleeping in the event loop until an event or its deadline arrives. Deadlines have
// whole-second resolution on the wall clock, so a wait of n seconds ends between n - 1 and
// n seconds after it started.
namespace nettoria {

// Lets pending events run once, without waiting.
void DoEvents();

// One turn of a wait on `slot`: runs pending events, or sleeps until an event arrives or
// the slot's deadline passes.
void WaitTurn(int slot);

// Opens a timeout slot with a deadline `seconds` from now; returns its number (1 or more).
int AvviaTimeout(int seconds);
// True when the slot's deadline has passed (the slot then keeps reporting True), or when
// the slot does not exist.
bool TimeoutScaduto(int slot);
// Releases the slot and every cleared slot directly beneath it.
void ChiudiTimeout(int slot);
// Number of open slots.
int TimeoutSlots();

// Waits `seconds` while handling events; 0 returns at once.
void Attendi(int seconds);

} // namespace nettoria
