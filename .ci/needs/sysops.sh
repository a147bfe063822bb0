# shellcheck shell=bash
# Sourced by .ci/run: what the man-page, install, package and crashmail
# checks need, installed only when missing.
sysops_need=()
command -v groff >/dev/null || command -v mandoc >/dev/null || sysops_need+=(groff-base)
command -v crashmail >/dev/null || sysops_need+=(crashmail)
command -v dpkg-shlibdeps >/dev/null || sysops_need+=(dpkg-dev)
command -v gzip >/dev/null || sysops_need+=(gzip)
command -v perl >/dev/null || sysops_need+=(perl-base)
if [ ${#sysops_need[@]} -gt 0 ]; then apt_install "${sysops_need[@]}"; fi
