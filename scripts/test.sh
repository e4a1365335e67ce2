#!/usr/bin/env bash
# Fresh machine to every test: install, build, then native, web and end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DPRIOMARK_TEST_HOOKS=ON

echo "== native tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== web tests"
(cd web && npm run typecheck && npm test)

echo "== browser tests"
(cd web && npm run test:browser)

echo "== end-to-end tests"
scripts/e2e.sh
