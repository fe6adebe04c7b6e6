// The frame probe run at every page flip outside display passes while a
// probe prefix is given.
#pragma once

void probe_flip();
// Closes the probe's stream and starts the flip count again from 0.
void probe_reset();
