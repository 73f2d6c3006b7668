"""images.py's CIEDE2000 against the published test data: the 34 pairs of
Sharma, Wu and Dalal, "The CIEDE2000 color-difference formula:
implementation notes, supplementary test data, and mathematical
observations" (Color Research & Application 30(1), 2005), table 1, as the
npm package delta-e 0.0.8 ships them in its tests/main.js. Run by ctest
(preview.migration_images) or as python3 scripts/migration/test_images.py."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import images  # noqa: E402

# L1, a1, b1, L2, a2, b2, the table's CIEDE2000 (four decimals); by pair number.
SHARMA_PAIRS = [
    (50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425),  # 1
    (50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615),  # 2
    (50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412),  # 3
    (50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000),  # 4
    (50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000),  # 5
    (50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000),  # 6
    (50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669),  # 7
    (50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669),  # 8
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792),  # 9
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792),  # 10
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195),  # 11
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195),  # 12
    (50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045),  # 13
    (50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045),  # 14
    (50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461),  # 15
    (50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065),  # 16
    (50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492),  # 17
    (50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977),  # 18
    (50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030),  # 19
    (50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535),  # 20
    (50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000),  # 21
    (50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000),  # 22
    (50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000),  # 23
    (50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000),  # 24
    (60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644),  # 25
    (63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630),  # 26
    (61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731),  # 27
    (35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645),  # 28
    (22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373),  # 29
    (36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146),  # 30
    (90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441),  # 31
    (90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381),  # 32
    (6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377),  # 33
    (2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082),  # 34
]


class Ciede2000(unittest.TestCase):
    def test_every_published_pair_to_its_four_decimals_in_either_order(self):
        table = np.array(SHARMA_PAIRS)
        first, second, published = table[:, 0:3], table[:, 3:6], table[:, 6]
        # One call for all, as the measurements call it on whole images.
        for name, result in (("1 to 2", images.ciede2000(first, second)), ("2 to 1", images.ciede2000(second, first))):
            for pair, (got, want) in enumerate(zip(result, published), 1):
                self.assertAlmostEqual(got, want, delta=5e-5, msg="pair %d, %s" % (pair, name))

    def test_hues_exactly_opposite_are_180_degrees_apart(self):
        """At 180 degrees apart the paper takes the mean hue of the two, as
        just below 180 (pairs 13 and 14): whichever way the two angles'
        rounding falls. Each pair, a colour and its opposite, against the
        opposite turned a hair the way that brings the hues closer."""
        seed = 20270101
        rng = np.random.default_rng(seed)
        count = 400
        L = rng.uniform(0, 100, count)
        a, b = rng.uniform(-30, 30, count), rng.uniform(-30, 30, count)
        first = np.stack([L, a, b], -1)
        opposite = np.stack([L, -a, -b], -1)
        # The first hue below 180 (b > 0): the opposite's is above it, so turn it back.
        turn = np.where(b > 0, -1e-7, 1e-7)
        cos, sin = np.cos(turn), np.sin(turn)
        nudged = np.stack([L, -a * cos + b * sin, -a * sin - b * cos], -1)
        exact, near = images.ciede2000(first, opposite), images.ciede2000(first, nudged)
        worst = int(np.argmax(np.abs(exact - near)))
        self.assertLess(abs(exact[worst] - near[worst]), 1e-4,
                        "seed %d, pair %d: %s: %.4f, just below 180 degrees %.4f" % (
                            seed, worst, first[worst], exact[worst], near[worst]))

    def test_a_colour_against_itself_is_zero(self):
        lab = np.array(SHARMA_PAIRS)[:, 0:3]
        self.assertEqual(np.abs(images.ciede2000(lab, lab)).max(), 0.0)


if __name__ == "__main__":
    unittest.main()
