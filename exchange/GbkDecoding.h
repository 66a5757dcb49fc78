#pragma once

// Documents in GBK are read through a table built once from the system's own GBK
// converter instead of calling the converter for every block: the same characters, the
// same refusals, several times faster. Writing GBK still goes through the converter.
// Takes effect for every XML parser of the program from the first call on; does nothing
// where the converter has no GBK.
void UseGbkDecodingTable();
