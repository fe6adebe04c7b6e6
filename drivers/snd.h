// The game sound driver: the entries the chain binds and ends it with.
#pragma once
#include <cstdint>

bool snd_load_driver(int letter);
void snd_init(uint16_t word);
void snd_shutdown();
bool snd_active();
uint16_t snd_poll_count();
