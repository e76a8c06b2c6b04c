/*
 * Wraps two KissFFT real-transform plans of one size; both directions pass their spectrum through
 * one shared bin buffer, so calls on one object must not overlap.
 */
#include "tempo/fft.h"

#include <kiss_fftr.h>

#include <new>
#include <vector>

namespace cadmira::tempo {

struct RealFft::Plans {
    kiss_fftr_cfg forward = nullptr;
    kiss_fftr_cfg inverse = nullptr;
    std::vector<kiss_fft_cpx> bins;

    // Also runs when the constructor throws with one plan allocated; freeing the null one does
    // nothing.
    ~Plans() {
        kiss_fftr_free(forward);
        kiss_fftr_free(inverse);
    }
};

RealFft::RealFft(int size) : size_(size), plans_(std::make_unique<Plans>()) {
    plans_->forward = kiss_fftr_alloc(size, 0, nullptr, nullptr);
    plans_->inverse = kiss_fftr_alloc(size, 1, nullptr, nullptr);
    if (plans_->forward == nullptr || plans_->inverse == nullptr) {
        throw std::bad_alloc();
    }
    // Real input makes the upper bins conjugates of the lower: 1024 samples need 513.
    plans_->bins.resize(static_cast<std::size_t>(size / 2 + 1));
}

RealFft::~RealFft() = default;

void RealFft::forward(std::span<const float> input, std::span<std::complex<float>> output) {
    kiss_fftr(plans_->forward, input.data(), plans_->bins.data());
    // The plan's bin count sets the loop, so output must hold that many.
    for (std::size_t k = 0; k < plans_->bins.size(); ++k) {
        output[k] = {plans_->bins[k].r, plans_->bins[k].i};
    }
}

void RealFft::inverse(std::span<const std::complex<float>> input, std::span<float> output) {
    for (std::size_t k = 0; k < plans_->bins.size(); ++k) {
        plans_->bins[k] = {input[k].real(), input[k].imag()};
    }
    kiss_fftri(plans_->inverse, plans_->bins.data(), output.data());
}

} // namespace cadmira::tempo
