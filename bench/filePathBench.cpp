// Placeholder until the path benchmarks land.
