#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config \
  libusb-1.0-0-dev libsane-dev sane-utils python3 python3-sane \
  libjpeg62-turbo-dev googletest libgtest-dev libgmock-dev libbenchmark-dev \
  util-linux usbutils netpbm libopencv-dev locales \
  libtesseract-dev tesseract-ocr tesseract-ocr-osd \
  libfreetype-dev fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core fonts-liberation \
  fonts-freefont-ttf fonts-noto-core kanjidic \
  xsane xvfb xdotool
