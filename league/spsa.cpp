/*
 * Tunes several parameters at once from paired results. step() shifts all of theta_ by a shrinking
 * c, up or down by coin, and gives two opposite sides; played() rounds a side's integer
 * parameters; update() moves theta_ along the step's signs by the result. The Step passed to
 * update() must be the one played, since its k and signs are used again.
 */
#include "league/spsa.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace league {
namespace {

bool finiteNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double parsed = std::strtod(begin, &end);
  // Rejects trailing text such as "5x", and the infinities and NaN that strtod accepts or returns
  // on overflow.
  if (end != begin + text.size() || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

double clampTo(const SpsaParam& param, double value) {
  return std::min(param.max, std::max(param.min, value));
}

// The number of iterations from which A is a tenth.
double stabilityOf(int iterations) { return 0.1 * iterations; }

}  // namespace

// On failure `param` may be left partly filled.
bool parseSpsaParam(const std::string& text, SpsaParam* param, std::string* error) {
  *param = SpsaParam();
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) {
    *error = "a parameter is NAME=START,MIN,MAX,C_END,R_END: " + text;
    return false;
  }
  std::string name = text.substr(0, equals);
  const std::string kind = ":int";
  // "Depth:int" becomes the integer parameter Depth. A bare ":int" is not stripped and fails the
  // name check on its colon.
  if (name.size() > kind.size() && name.compare(name.size() - kind.size(), kind.size(), kind) == 0) {
    param->integer = true;
    name.resize(name.size() - kind.size());
  }
  if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789_") != std::string::npos) {
    *error = "a parameter's name is letters, digits and _: " + text;
    return false;
  }
  param->name = name;
  std::vector<double> numbers;
  std::size_t at = equals + 1;
  // Reads up to six numbers so that one too many is noticed. A trailing comma leaves an empty
  // text, which is not a number.
  while (numbers.size() < 6) {
    const std::size_t comma = text.find(',', at);
    double value = 0;
    if (!finiteNumber(text.substr(at, comma - at), &value)) {
      *error = "not a number in " + text;
      return false;
    }
    numbers.push_back(value);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (numbers.size() != 5) {
    *error = "a parameter has five numbers, START,MIN,MAX,C_END,R_END: " + text;
    return false;
  }
  param->start = numbers[0];
  param->min = numbers[1];
  param->max = numbers[2];
  param->c_end = numbers[3];
  param->r_end = numbers[4];
  if (param->min > param->max || param->start < param->min || param->start > param->max) {
    *error = "START must lie within MIN and MAX: " + text;
    return false;
  }
  // update() divides by c, so C_END cannot be 0; an R_END of 0 merely holds the value still.
  if (param->c_end <= 0 || param->r_end < 0) {
    *error = "C_END must be above 0 and R_END 0 or more: " + text;
    return false;
  }
  return true;
}

// At k = iterations the powers cancel and c is exactly c_end.
double spsaC(const SpsaParam& param, int k, int iterations) {
  return param.c_end * std::pow(static_cast<double>(iterations), kSpsaGamma) /
         std::pow(static_cast<double>(k), kSpsaGamma);
}

double spsaA(const SpsaParam& param, int k, int iterations) {
  const double stability = stabilityOf(iterations);
  // At the last k this is r_end * c_end^2, so a / c is r_end * c_end: 0.002 and 5 give 0.01 per
  // unit of result.
  return param.r_end * param.c_end * param.c_end *
         std::pow(stability + iterations, kSpsaAlpha) / std::pow(stability + k, kSpsaAlpha);
}

double roundAtRandom(double value, double uniform) {
  const double down = std::floor(value);
  // 2.3 becomes 3 for a uniform below 0.3 and 2 otherwise, so it averages 2.3.
  return uniform < value - down ? down + 1 : down;
}

Spsa::Spsa(std::vector<SpsaParam> params, int iterations)
    : params_(std::move(params)), iterations_(std::max(1, iterations)) {
  for (const SpsaParam& param : params_) theta_.push_back(param.start);
}

Spsa::Step Spsa::step(int k, const std::vector<double>& coins) const {
  Step step;
  step.k = k;
  for (std::size_t i = 0; i < params_.size(); ++i) {
    // A missing coin counts as +1.
    const double sign = i < coins.size() && coins[i] < 0.5 ? -1 : 1;
    const double c = spsaC(params_[i], k, iterations_);
    step.signs.push_back(sign);
    step.plus.push_back(clampTo(params_[i], theta_[i] + c * sign));
    // Near a limit the sides are uneven: 9 with c = 2 and a maximum of 10 gives 10 and 7.
    step.minus.push_back(clampTo(params_[i], theta_[i] - c * sign));
  }
  return step;
}

std::vector<double> Spsa::played(const std::vector<double>& side,
                                 const std::vector<double>& uniforms) const {
  std::vector<double> values = side;
  for (std::size_t i = 0; i < params_.size() && i < values.size(); ++i) {
    if (params_[i].integer) {
      values[i] = clampTo(params_[i], roundAtRandom(values[i], i < uniforms.size() ? uniforms[i] : 0));
    }
  }
  return values;
}

void Spsa::update(const Step& step, double result) {
  for (std::size_t i = 0; i < params_.size() && i < step.signs.size(); ++i) {
    const double c = spsaC(params_[i], step.k, iterations_);
    const double a = spsaA(params_[i], step.k, iterations_);
    // A positive result moves each value towards its plus side, a negative one towards minus.
    theta_[i] = clampTo(params_[i], theta_[i] + a / c * result * step.signs[i]);
  }
}

}  // namespace league
