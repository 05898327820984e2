"""What every shipped module must be, written down apart from the code that
builds it: file name, gauge name, tooltip and bitmaps (id: width, height,
bits per pixel)."""

MODULES = {
    "KD_71_RPM_1": {
        "tooltip": "Engine 1 (Front) RPM",
        "bitmaps": {0x2000: (495, 503, 8), 0x1600: (285, 36, 8)},
    },
    "KD_71_RPM_2": {
        "tooltip": "Engine 2 (Rear) RPM",
        "bitmaps": {0x2000: (495, 503, 8), 0x1600: (285, 36, 8)},
    },
}
