// Rows of one flight area's call table that another area's routine fills.
#pragma once

void flight_cross_wire();
