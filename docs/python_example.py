"""The worked example of docs/python.md: encrypt a numpy array, an avalanche
heat map, the trails by round.
    PYTHONPATH=build/default/python python3 docs/python_example.py
writes docs/python-avalanche.png where matplotlib is installed."""

import numpy as np

import lanemix

# The cipher on 2^24 blocks, in place, on 4 threads without the GIL.
cipher = lanemix.Cipher(bytes(range(16)))
blocks = np.arange(1 << 24, dtype=np.uint64)
cipher.encrypt(blocks, threads=4)
print(f"implementation {cipher.implementation}; block 0x0706050403020100 -> "
      f"{cipher.encrypt_block(0x0706050403020100):#018x}")
cipher.decrypt(blocks, threads=4)
assert (blocks == np.arange(1 << 24, dtype=np.uint64)).all()

# A variant: another multiplier and rotation, 8 rounds; the cipher and
# every analysis take it.
variant = lanemix.Variant(multiplier=0x25B3, rotation=29, rounds=8)
print(f"{variant}: block 0 -> {lanemix.Cipher(bytes(range(16)), variant=variant).encrypt_block(0):#018x}")

# The avalanche, rounds 1 to 16: the changed share, the worst cell's
# corrected p-value, the verdict; flip_rates is (round, input bit, output bit).
result = lanemix.avalanche(samples=20000, seed=1)
for verdict in result.per_round:
    print(f"round {verdict.round}: plaintext flips change {verdict.plaintext_flip.mean:.4f} of the state, "
          f"worst cell bias {verdict.worst.bias:.4f} p {verdict.worst.p:.3g}: "
          f"{'passes' if verdict.passes else 'fails'}")
print("full diffusion from round", result.full_diffusion_round)

try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    plt = None
if plt is not None:
    shown = (1, 2, 4, 6, 8, 10)
    figure, axes = plt.subplots(1, len(shown), figsize=(13, 4.2), sharey=True)
    for axis, round_number in zip(axes, shown):
        image = axis.imshow(result.flip_rates[round_number - 1], vmin=0, vmax=1, cmap="RdBu_r",
                            aspect="auto", interpolation="nearest")
        axis.set_title(f"round {round_number}")
        axis.set_xlabel("output bit")
    axes[0].set_ylabel("input bit (0-63 plaintext, 64-191 key)")
    figure.colorbar(image, ax=axes, label="flip rate (0.5 ideal)", shrink=0.9)
    figure.suptitle("lanemix.avalanche(samples=20000, seed=1).flip_rates")
    figure.savefig("docs/python-avalanche.png", dpi=72)

# The best characteristics of 1 to 12 rounds (all proven in under a minute;
# round 13's linear search takes minutes); independent-subkey model.
trails = lanemix.trails(rounds=12)
for d, l in zip(trails.differential, trails.linear):
    def shown_weight(row):
        if row.weight is None:
            return f">= {row.bound:.3f} (bound)"
        return f"{row.weight:.3f} ({'proven' if row.proven else 'best found'})"

    print(f"round {d.round:2}: differential {shown_weight(d):22} linear {shown_weight(l)}")
print("differential margin", trails.differential_margin, "linear margin", trails.linear_margin)
