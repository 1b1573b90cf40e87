# The Debian package of walletd compiled from the sources, as /walletd.deb: the PACKAGE image
# of the Containerfile beside this one. On the local Debian 12 minbase image.
ARG BASE=localhost/walletd-base:bookworm

FROM ${BASE}
# The project's own package list; a layer of its own, so that code changes reuse it.
COPY scripts/setup.sh /src/scripts/setup.sh
RUN bash /src/scripts/setup.sh && rm -rf /var/lib/apt/lists/*
COPY . /src
# The ccache directory outlives the build, so a rebuild compiles only what changed.
RUN --mount=type=cache,target=/root/.cache/ccache \
    bash /src/scripts/build.sh /build -DCMAKE_BUILD_TYPE=Release -DWALLETD_TESTS=OFF \
      -DWALLETD_HARDEN=ON -DCMAKE_INSTALL_PREFIX=/usr && \
    cd /build && cpack -G DEB >/dev/null && mv walletd_*.deb /walletd.deb
