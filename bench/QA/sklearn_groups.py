#!/usr/bin/env python3
"""The peer of QuestionSimilarity::groups on the same texts: TF-IDF vectors, pairwise cosine
similarity, pairs at or above the threshold as graph edges, connected components as groups.
Usage: sklearn_groups.py FILE [THRESHOLD] (one question a line). Prints the best of 5 runs."""
import sys
import time

try:
    from scipy.sparse import csr_matrix
    from scipy.sparse.csgraph import connected_components
    from sklearn.feature_extraction.text import TfidfVectorizer
    from sklearn.metrics.pairwise import cosine_similarity
except ImportError:
    sys.exit("needs Debian's python3-sklearn (scikit-learn and SciPy)")


def groups(texts, threshold):
    vectors = TfidfVectorizer(stop_words="english").fit_transform(texts)
    similar = cosine_similarity(vectors, dense_output=False) >= threshold
    count, labels = connected_components(csr_matrix(similar), directed=False)
    sizes = {}
    for label in labels:
        sizes[label] = sizes.get(label, 0) + 1
    return sum(1 for n in sizes.values() if n > 1)


def main():
    texts = [line.rstrip("\n") for line in open(sys.argv[1], encoding="utf-8")]
    threshold = float(sys.argv[2]) if len(sys.argv) > 2 else 0.82
    best, found = float("inf"), 0
    for _ in range(5):
        start = time.perf_counter()
        found = groups(texts, threshold)
        best = min(best, time.perf_counter() - start)
    print(f"{len(texts)} questions: {best * 1000:.2f} ms, {found} groups")


if __name__ == "__main__":
    main()
