"""What every shipped module must be, written down apart from the code that
builds it: file name, gauge name, tooltip and bitmaps (id: width, height,
bits per pixel)."""

NEEDLE_125 = (125, 21, 8)  # the pressure and temperature gauges' needle

MODULES = {
    "KD_71_RPM_1": {
        "tooltip": "Engine 1 (Front) RPM",
        "bitmaps": {0x2000: (495, 503, 8), 0x1600: (285, 36, 8)},
    },
    "KD_71_RPM_2": {
        "tooltip": "Engine 2 (Rear) RPM",
        "bitmaps": {0x2000: (495, 503, 8), 0x1600: (285, 36, 8)},
    },
    "Q54_Fuel_Pres": {
        "tooltip": "Fuel Pressure",
        "bitmaps": {0x1500: (300, 300, 8), 0x1300: NEEDLE_125},
    },
    "Q54_oil_pres": {
        "tooltip": "Oil Pressure Engine 1",
        "bitmaps": {0x1800: (300, 300, 8), 0x1600: NEEDLE_125},
    },
    "Q54_oil_pres2": {
        "tooltip": "Oil Pressure Engine 2",
        "bitmaps": {0x1800: (300, 300, 8), 0x1600: NEEDLE_125},
    },
    "Q54_oil_temp": {
        "tooltip": "Oil Temp Engine 1",
        "bitmaps": {0x1600: (300, 300, 8), 0x1400: NEEDLE_125},
    },
    "Q54_oil_temp2": {
        "tooltip": "Oil Temp Engine 2",
        "bitmaps": {0x1600: (300, 300, 8), 0x1400: NEEDLE_125},
    },
    "KD71_coolant1": {
        "tooltip": "Engine 1 Coolant",
        "bitmaps": {0x1700: (300, 300, 24), 0x1400: NEEDLE_125},
    },
    "KD71_coolant2": {
        "tooltip": "Engine 2 Coolant",
        "bitmaps": {0x1700: (300, 300, 24), 0x1400: NEEDLE_125},
    },
    "Q54_asi_kph1": {
        "tooltip": "Air Speed Indicator (KPH)",
        "bitmaps": {0x1700: (497, 502, 24), 0x1300: (320, 40, 8)},
    },
    "HVRMapswitch1": {
        "tooltip": "Map",
        "bitmaps": {0x1300: (80, 135, 24), 0x1200: (80, 135, 24), 0x1201: (80, 135, 24)},
    },
}
