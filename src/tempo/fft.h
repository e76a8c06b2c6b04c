#pragma once
// A real FFT plan of one size, owned (KissFFT underneath).

#include <complex>
#include <memory>
#include <span>

namespace cadmira::tempo {

class RealFft {
public:
    // size must be even.
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    [[nodiscard]] int size() const { return size_; }
    // input: size() samples; output: size()/2 + 1 bins.
    void forward(std::span<const float> input, std::span<std::complex<float>> output);
    // input: size()/2 + 1 bins; output: size() samples, scaled by size().
    void inverse(std::span<const std::complex<float>> input, std::span<float> output);

private:
    struct Plans;
    int size_;
    std::unique_ptr<Plans> plans_;
};

} // namespace cadmira::tempo
